#pragma once
// What a session sends to its page, and what a start answers.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/json.hpp"

namespace kestrine::terminal {

// Delivers one message to the page; false when it could not be delivered.
using EventSink = std::function<bool(const Json&)>;

// {"kind":"data","data":[bytes]}
Json data_event(std::span<const std::uint8_t> bytes);
// Frees a data message at the cost of a plain vector: the JSON library's own
// teardown moves every element of a large array once more.
void release_data_event(Json&& event);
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
