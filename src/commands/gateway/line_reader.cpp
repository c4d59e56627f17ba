/*
 * Cuts the bytes of a pipe into lines. next() searches the buffered bytes for a line feed and
 * calls fill() only while they hold neither a line end nor a full piece; take() then hands out the
 * front and moves start_ past it. scanned_ spares a long line from being searched again after each
 * read.
 */
#include "commands/gateway/line_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kestrine::gateway {

namespace {

// Where to cut the first `limit` bytes so that no UTF-8 sequence is split.
std::size_t cut_point(std::string_view bytes, std::size_t limit) {
    // Looks back for the last lead byte. If the piece ends in E2 82, E2 is found at back 2 but
    // needs 3 bytes, so the cut moves to limit - 2.
    for (std::size_t back = 1; back <= 4 && back <= limit; ++back) {
        auto byte = static_cast<unsigned char>(bytes[limit - back]);
        if ((byte & 0xC0) == 0x80) continue;
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? limit - back : limit;
    }
    return limit;
}

}  // namespace

std::optional<std::string> LineReader::next() {
    for (;;) {
        std::size_t line_feed = buffer_.find('\n', start_ + scanned_);
        if (line_feed != std::string::npos && line_feed - start_ < max_line_bytes)
            return take(line_feed + 1 - start_);
        scanned_ = buffer_.size() - start_;
        if (scanned_ >= max_line_bytes)
            return take(cut_point(std::string_view(buffer_).substr(start_), max_line_bytes));
        if (ended_ || !fill()) {
            ended_ = true;
            if (scanned_ == 0) return std::nullopt;
            return take(scanned_);
        }
    }
}

bool LineReader::fill() {
    if (start_ > 0) {
        // Used bytes are dropped only before a read, so taking many short lines does not move the
        // rest each time.
        buffer_.erase(0, start_);
        start_ = 0;
    }
    std::size_t old_size = buffer_.size();
    buffer_.resize(old_size + buffer_size);
    for (;;) {
        ssize_t count = ::read(pipe_.get(), buffer_.data() + old_size, buffer_size);
        if (count < 0 && errno == EINTR) continue;
        buffer_.resize(old_size + static_cast<std::size_t>(count > 0 ? count : 0));
        return count > 0;
    }
}

std::string LineReader::take(std::size_t length) {
    std::string line = buffer_.substr(start_, length);
    start_ += length;
    scanned_ = 0;
    return line;
}

}  // namespace kestrine::gateway
