/*
 * Asks the system for the status of one path and turns the answer into a record or a yes or no.
 */
#include "commands/file/file_status.hpp"

#include <sys/stat.h>

#include "commands/file/os_error.hpp"

namespace kestrine::file {

std::optional<std::uint64_t> milliseconds_since_epoch(const timespec& time) {
    // Cast to unsigned, negative seconds would become a huge time in the future.
    if (time.tv_sec < 0) return std::nullopt;
    return static_cast<std::uint64_t>(time.tv_sec) * 1000 + static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000;
}

Result<FileStatResult> file_stat(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return fail(os_error_text(errno));
    return FileStatResult{
        .size = static_cast<std::uint64_t>(status.st_size),
        .is_dir = S_ISDIR(status.st_mode),
        .is_file = S_ISREG(status.st_mode),
        .modified_ms = milliseconds_since_epoch(status.st_mtim),
    };
}

// Any failure counts as absent, including a dangling link or a parent folder that may not be
// searched.
bool file_exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace kestrine::file
