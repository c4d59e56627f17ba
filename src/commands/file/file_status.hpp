#pragma once
// Status of one path: `file_stat` and `file_exists`.

#include <ctime>
#include <optional>
#include <string>

#include "commands/file/file_records.hpp"
#include "platform/result.hpp"

namespace kestrine::file {

// Whole milliseconds since 1970; nothing for a time before 1970.
std::optional<std::uint64_t> milliseconds_since_epoch(const timespec& time);

// Symbolic links are followed.
Result<FileStatResult> file_stat(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace kestrine::file
