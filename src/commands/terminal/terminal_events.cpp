#include "commands/terminal/terminal_events.hpp"

#include <array>

namespace kestrine::terminal {

namespace {

struct ByteTexts {
    std::array<std::string, 256> texts;
    ByteTexts() {
        for (int byte = 0; byte < 256; ++byte) texts[byte] = std::to_string(byte);
    }
};

const ByteTexts byte_texts;

}  // namespace

std::string data_event_text(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view head = R"({"kind":"data","data":[)";
    std::string text;
    text.reserve(head.size() + bytes.size() * 4 + 2);
    text += head;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) text += ',';
        text += byte_texts.texts[bytes[i]];
    }
    text += "]}";
    return text;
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
