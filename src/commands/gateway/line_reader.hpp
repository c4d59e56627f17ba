#pragma once
// Reads a pipe line by line through an 8192-byte buffer, with a bound on how
// much of one line is held.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/unique_fd.hpp"

namespace kestrine::gateway {

class LineReader {
public:
    static constexpr std::size_t buffer_size = 8192;
    // A longer line is handed on in pieces of at most this size.
    static constexpr std::size_t max_line_bytes = 1024 * 1024;

    explicit LineReader(UniqueFd pipe) : pipe_(std::move(pipe)) {}

    // The next line with its line feed; a piece of a longer line (cut before a
    // UTF-8 sequence where possible); the last bytes before the end without one.
    // Nothing at the end of the input or after a read error.
    std::optional<std::string> next();

private:
    bool fill();
    std::string take(std::size_t length);

    UniqueFd pipe_;
    std::string buffer_;
    std::size_t start_ = 0;    // where the unread bytes begin
    std::size_t scanned_ = 0;  // unread bytes already known to hold no line feed
    bool ended_ = false;
};

}  // namespace kestrine::gateway
