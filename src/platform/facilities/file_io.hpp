#pragma once
// Plain POSIX file reading and writing with the system's error texts.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kestrine {

// A file descriptor closed with its owner.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

Result<std::string> read_whole_file(const std::filesystem::path& path);
// Writes every byte, retrying short writes.
Result<void> write_all(int fd, std::span<const std::uint8_t> data);
Result<void> write_whole_file(const std::filesystem::path& path, std::span<const std::uint8_t> data, bool append);

// "failed to <action> <path>: <system error text>", from errno.
Error system_error(std::string_view action, const std::filesystem::path& path);

}  // namespace kestrine
