#pragma once
// Reading gzip-compressed tar archives with libarchive: unpacking into a folder
// that no entry may leave, and reading one named entry.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace kestrine::gateway {

struct UnpackFailure {
    enum class Stage { Open, Extract };
    Stage stage;
    std::string text;
};

// Unpacks every entry into `target` (an existing folder): permission bits and
// times restored, existing files overwritten, owners and extended attributes not.
// An entry that is absolute, climbs out with "..", would be written through a
// symlink, or is neither a file, a folder nor a link (a device node, FIFO or
// socket) is refused, and unpacking stops there.
std::optional<UnpackFailure> unpack_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& target);

// The content of the first entry whose name is one of `names`; nothing when the
// archive cannot be opened or decoded, or holds no such entry. A read error
// inside the entry keeps what was read.
std::optional<std::string> read_tar_gz_entry(const std::filesystem::path& archive,
                                             std::initializer_list<std::string_view> names);

}  // namespace kestrine::gateway
