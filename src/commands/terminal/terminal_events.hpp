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

// One message for the page, serialised as JSON. `base64_field`, when not empty,
// names the member whose text is bytes in base64: the page's delivery turns it
// into those bytes before the page's handler sees the message.
struct EventText {
    std::string json;
    std::string_view base64_field;
};

// Delivers one message to the page; false when it could not be delivered.
using EventSink = std::function<bool(const EventText& message)>;

// {"kind":"data","data":bytes}: the bytes travel as base64 (4 characters for 3
// bytes, where a list of numbers took about 3.6 per byte) and reach the page's
// handler as a byte list.
EventText data_event(std::span<const std::uint8_t> bytes);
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
