#pragma once
// Small helpers shared by the gateway host: one-line diagnostics, error texts, trimming.

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/process/child_process.hpp"
#include "platform/text.hpp"

namespace kestrine::gateway {

// Writes `line` and a line feed to standard error with as few system writes as
// possible, so lines of different threads never mix.
inline void stderr_line(std::string line) {
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The system's error text, as in "No such file or directory (os error 2)".
inline std::string os_error_text(int error) { return process::system_error_text(error); }
inline std::string error_text(const std::error_code& error) { return os_error_text(error.value()); }

inline std::string quoted_path(const std::filesystem::path& path) { return quoted_form(path.string()); }

}  // namespace kestrine::gateway
