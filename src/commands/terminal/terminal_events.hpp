#pragma once
// What a session sends to its page, and what a start answers.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/json.hpp"

namespace kestrine::terminal {

// Delivers one message, serialised as JSON, to the page; false when it could not
// be delivered.
using EventSink = std::function<bool(std::string_view message_json)>;

// {"kind":"data","data":[bytes]}, written straight as text: a value per byte would
// cost far more than the bytes themselves.
std::string data_event_text(std::span<const std::uint8_t> bytes);
// {"kind":"exit","code":status or null}
Json exit_event(std::optional<std::uint32_t> code);
// {"kind":"error","message":text}
Json error_event(const std::string& message);

struct TerminalCreated {
    std::string cwd;
    std::string shell;
};

void to_json(Json& json, const TerminalCreated& created);

}  // namespace kestrine::terminal
