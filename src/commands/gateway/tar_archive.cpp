/*
 * Unpacks gzip-compressed tar archives into a folder, or reads one entry out of them, through
 * libarchive. Unpacking pairs a reader with a disk writer: each header is checked and rewritten to
 * an absolute path inside the target before the writer sees it, then its data is copied and the
 * entry finished. The first failure ends the run and leaves on disk what was already written. Both
 * ways in open the file first and lend its descriptor to the reader, so the descriptor has to
 * outlive the reader.
 */
#include "commands/gateway/tar_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>

#include <algorithm>
#include <ranges>

#include "commands/gateway/gateway_text.hpp"
#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace kestrine::gateway {

namespace {

constexpr std::size_t read_block_size = 32768;
// The option that refuses absolute paths cannot be added here: place_entry makes every path
// absolute, so the writer would refuse them all.
constexpr int extract_options = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                ARCHIVE_EXTRACT_SECURE_NODOTDOT;

// Owns the handle. Copying is deleted because two owners would free it twice.
struct ArchiveReader {
    archive* handle = archive_read_new();
    ArchiveReader() = default;
    ArchiveReader(const ArchiveReader&) = delete;
    ~ArchiveReader() { archive_read_free(handle); }
};

// Freeing also closes a writer that an early return left open; the error of that close goes
// unreported, which is why the success path closes explicitly.
struct DiskWriter {
    archive* handle = archive_write_disk_new();
    DiskWriter() = default;
    DiskWriter(const DiskWriter&) = delete;
    ~DiskWriter() { archive_write_free(handle); }
};

std::string error_of(archive* handle) {
    const char* text = archive_error_string(handle);
    return text ? text : "unknown archive error";
}

// Opened here rather than by libarchive, so a missing file is told apart from a damaged one.
Result<UniqueFd> open_read_only(const std::filesystem::path& file) {
    // O_CLOEXEC keeps the descriptor out of child processes that the application starts meanwhile.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    return UniqueFd(fd);
}

// Enables gzip and tar alone, so other formats fail at the first header. The descriptor is
// borrowed: libarchive does not close it.
Result<void> start_reading(ArchiveReader& reader, int fd) {
    archive_read_support_filter_gzip(reader.handle);
    archive_read_support_format_tar(reader.handle);
    if (archive_read_open_fd(reader.handle, fd, read_block_size) != ARCHIVE_OK) return fail(error_of(reader.handle));
    return {};
}

// Where an entry named `name` lands inside `target`.
Result<std::string> contained_path(const std::filesystem::path& target, const char* name) {
    if (!name || !*name) return fail("an entry has no name");
    std::string_view text = name;
    if (text.front() == '/') return fail("entry " + quoted_form(text) + " has an absolute path");
    // Whole parts are compared, so "a/../b" is refused while "a..b" passes.
    for (auto part : text | std::views::split('/'))
        if (std::string_view(part.begin(), part.end()) == "..")
            return fail("entry " + quoted_form(text) + " leaves the target folder");
    return (target / text).string();
}

// Device nodes, FIFOs and sockets are never made, not even by a host that runs as root.
bool is_file_folder_or_link(archive_entry* entry) {
    // A hard link is accepted whatever its file type says, so this comes before the type test.
    if (archive_entry_hardlink(entry)) return true;
    auto type = archive_entry_filetype(entry);
    return type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
}

// Points the entry (and a hard link's target) into `target`, without set-id bits.
Result<void> place_entry(archive_entry* entry, const std::filesystem::path& target) {
    if (!is_file_folder_or_link(entry)) {
        const char* name = archive_entry_pathname(entry);
        return fail("entry " + quoted_form(name ? name : "") + " is not a file, folder or link");
    }
    auto destination = KESTRINE_TRY(contained_path(target, archive_entry_pathname(entry)));
    archive_entry_set_pathname(entry, destination.c_str());
    // A hard link names its target by archive path, so that path is checked and moved like the
    // entry's own. A symlink keeps its target text; the writer's symlink option stops later
    // entries from being written through it.
    if (const char* link = archive_entry_hardlink(entry)) {
        auto link_target = KESTRINE_TRY(contained_path(target, link));
        archive_entry_set_hardlink(entry, link_target.c_str());
    }
    // Applies to folders and files alike: 04755 becomes 0755, and a sticky bit stays.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & ~mode_t{S_ISUID | S_ISGID});
    return {};
}

// Copies the current entry block by block. Each block carries its offset, so holes in a sparse
// file need no data. The block's memory belongs to libarchive and holds only until the next read,
// so it is written at once.
Result<void> copy_data(archive* in, archive* out) {
    const void* block;
    std::size_t size;
    la_int64_t offset;
    for (;;) {
        int status = archive_read_data_block(in, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return {};
        // libarchive's codes fall with severity, so anything below ARCHIVE_WARN is a failed or
        // fatal result; a mere warning lets the copy go on.
        if (status < ARCHIVE_WARN) return fail(error_of(in));
        if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) return fail(error_of(out));
    }
}

Result<void> unpack_entries(ArchiveReader& reader, const std::filesystem::path& target) {
    DiskWriter writer;
    archive_write_disk_set_options(writer.handle, extract_options);
    archive_entry* entry;
    for (bool first = true;; first = false) {
        int status = archive_read_next_header(reader.handle, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return fail(error_of(reader.handle));
        // The filter is known only once a header has been read, and libarchive also takes
        // uncompressed input, hence this test on the first entry, before anything is written.
        if (first && archive_filter_code(reader.handle, 0) != ARCHIVE_FILTER_GZIP)
            return fail("the archive is not gzip-compressed");
        // Has to come before the header is written, since the writer creates the file from the
        // path and mode in the entry.
        KESTRINE_TRY(place_entry(entry, target));
        if (archive_write_header(writer.handle, entry) < ARCHIVE_WARN) return fail(error_of(writer.handle));
        KESTRINE_TRY(copy_data(reader.handle, writer.handle));
        if (archive_write_finish_entry(writer.handle) < ARCHIVE_WARN) return fail(error_of(writer.handle));
    }
    // Folder permissions and times are set at the close, after their content.
    if (archive_write_close(writer.handle) < ARCHIVE_WARN) return fail(error_of(writer.handle));
    return {};
}

std::string read_entry_data(archive* handle) {
    std::string content;
    char chunk[read_block_size];
    for (;;) {
        la_ssize_t count = archive_read_data(handle, chunk, sizeof chunk);
        if (count <= 0) return content;
        content.append(chunk, static_cast<std::size_t>(count));
    }
}

}  // namespace

std::optional<UnpackFailure> unpack_tar_gz(const std::filesystem::path& archive_path,
                                           const std::filesystem::path& target) {
    using Stage = UnpackFailure::Stage;
    auto file = open_read_only(archive_path);
    if (!file) return UnpackFailure{Stage::Open, file.error()};
    // Symlinks above the target would otherwise count as symlinks in every entry's way.
    std::error_code error;
    // This also makes the path absolute and fails when the folder does not exist.
    auto real_target = std::filesystem::canonical(target, error);
    if (error) return UnpackFailure{Stage::Extract, error_text(error)};
    // Declared after the file, so it is destroyed first, while the descriptor is still open.
    ArchiveReader reader;
    auto unpacked = start_reading(reader, file.value().get());
    if (unpacked) unpacked = unpack_entries(reader, real_target);
    if (!unpacked) return UnpackFailure{Stage::Extract, unpacked.error()};
    return std::nullopt;
}

std::optional<std::string> read_tar_gz_entry(const std::filesystem::path& archive_path,
                                             std::initializer_list<std::string_view> names) {
    auto file = open_read_only(archive_path);
    if (!file) return std::nullopt;
    ArchiveReader reader;
    if (!start_reading(reader, file.value().get())) return std::nullopt;
    archive_entry* entry;
    for (;;) {
        int status = archive_read_next_header(reader.handle, &entry);
        // Only the end or a fatal error stops the search; a header that came with a warning is
        // still compared by name.
        if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) return std::nullopt;
        if (status == ARCHIVE_RETRY) continue;
        const char* name = archive_entry_pathname(entry);
        std::string text = lossy_utf8(name ? name : "");
        // Names must match in full: "./a.json" is not found under "a.json", so a caller lists each
        // spelling it accepts.
        if (std::ranges::find(names, std::string_view(text)) != names.end()) return read_entry_data(reader.handle);
    }
}

}  // namespace kestrine::gateway
