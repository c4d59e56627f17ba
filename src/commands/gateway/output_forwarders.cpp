/*
 * Reads each of the gateway's two output pipes on a detached thread of its own until it ends, and
 * passes every line it keeps, with a prefix, to forward(). The two differ in what they do with
 * bytes that are not UTF-8: standard output drops such a line, standard error converts it.
 */
#include "commands/gateway/output_forwarders.hpp"

#include <optional>
#include <string>

#include "commands/gateway/detached_thread.hpp"
#include "commands/gateway/gateway_text.hpp"
#include "commands/gateway/line_reader.hpp"

namespace kestrine::gateway {

namespace {

std::string latin1_to_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // A byte from 0x80 up becomes two: 0xE9 turns into C3 A9. Hence the doubled reservation
        // above.
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

// A line without its line end; nothing when it is not UTF-8, since such lines are dropped.
std::optional<std::string> stdout_line_text(std::string chunk) {
    // One line end at most is removed, so "a\r\r\n" keeps its first carriage return.
    if (chunk.ends_with('\n')) {
        chunk.pop_back();
        if (chunk.ends_with('\r')) chunk.pop_back();
    }
    if (!is_valid_utf8(chunk)) return std::nullopt;
    return chunk;
}

// Every trailing line end removed; a line that is not UTF-8 is read as Latin-1.
std::string stderr_line_text(std::string_view chunk) {
    while (chunk.ends_with('\n') || chunk.ends_with('\r')) chunk.remove_suffix(1);
    return is_valid_utf8(chunk) ? std::string(chunk) : latin1_to_utf8(chunk);
}

void forward(const std::string& line, SharedGatewayLog* log) {
    stderr_line(line);
    if (!log) return;
    // Standard error is written before the lock is taken, so a slow terminal does not hold up the
    // other thread's log line; the order of lines may differ between the two.
    std::lock_guard lock(log->mutex);
    log->sink.write_line(line);
}

}  // namespace

void spawn_stdout_forwarder(UniqueFd pipe, std::shared_ptr<SharedGatewayLog> log) {
    // next() changes the reader, which a non-mutable lambda allows only through a pointer.
    spawn_detached([reader = std::make_shared<LineReader>(std::move(pipe)), log = std::move(log)] {
        while (auto chunk = reader->next())
            if (auto text = stdout_line_text(std::move(*chunk))) forward("[Gateway] " + *text, log.get());
    });
}

void spawn_stderr_forwarder(UniqueFd pipe, std::shared_ptr<SharedGatewayLog> log) {
    spawn_detached([reader = std::make_shared<LineReader>(std::move(pipe)), log = std::move(log)] {
        while (auto chunk = reader->next()) forward("[Gateway:ERR] " + stderr_line_text(*chunk), log.get());
    });
}

}  // namespace kestrine::gateway
