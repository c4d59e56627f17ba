#include "commands/terminal/terminal_events.hpp"

namespace kestrine::terminal {

Json data_event(std::span<const std::uint8_t> bytes) {
    Json event = Json::object();
    event["kind"] = "data";
    Json::array_t values;
    values.reserve(bytes.size());
    for (std::uint8_t byte : bytes) values.emplace_back(byte);
    event["data"] = std::move(values);
    return event;
}

void release_data_event(Json&& event) {
    auto data = event.find("data");
    if (data != event.end() && data->is_array()) Json::array_t elements = std::move(data->get_ref<Json::array_t&>());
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
