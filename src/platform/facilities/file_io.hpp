#pragma once
// Plain POSIX file reading and writing with the system's error texts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace kestrine {

// Opens a regular file (links followed) for reading; a device, FIFO or folder is
// refused before anything is read, so a read of it always ends.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path);
// The whole of a regular file, refused when it holds more than `max_bytes`.
Result<std::string> read_whole_file(const std::filesystem::path& path,
                                    std::optional<std::uint64_t> max_bytes = std::nullopt);
// Appends what is left to read of `fd` to `content`, at most `max_bytes` more when
// given; on a read error, its errno.
std::optional<int> read_to_end(int fd, std::string& content,
                               std::optional<std::uint64_t> max_bytes = std::nullopt);
// Writes every byte, retrying short writes.
Result<void> write_all(int fd, std::span<const std::uint8_t> data);
Result<void> write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> data, bool append);

// "failed to <action> <path>: <system error text>", from errno.
Error system_error(std::string_view action, const std::filesystem::path& path);

}  // namespace kestrine
