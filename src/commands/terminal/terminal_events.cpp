/*
 * Builds the JSON messages a terminal session sends; output bytes are joined by hand because
 * base64 text needs no escaping.
 */
#include "commands/terminal/terminal_events.hpp"

#include "core/base64.hpp"

namespace kestrine::terminal {

EventText data_event(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view head = R"({"kind":"data","data":")";
    std::string text;
    // Base64 gives 4 characters for each started group of 3 bytes, so 4 bytes need (4 + 2) / 3 * 4
    // = 8; the final 2 are the closing quote and brace.
    text.reserve(head.size() + (bytes.size() + 2) / 3 * 4 + 2);
    text += head;
    text += base64::encode(bytes);
    text += "\"}";
    return {std::move(text), "data"};
}

Json exit_event(std::optional<std::uint32_t> code) {
    Json event = Json::object();
    event["kind"] = "exit";
    event["code"] = json_or_null(code);
    return event;
}

Json error_event(const std::string& message) {
    Json event = Json::object();
    event["kind"] = "error";
    event["message"] = message;
    return event;
}

void to_json(Json& json, const TerminalCreated& created) {
    json = Json::object();
    json["cwd"] = created.cwd;
    json["shell"] = created.shell;
}

}  // namespace kestrine::terminal
