/*
 * Supplies what the drivers share: default answers for the two session-id sources, the order in
 * which these are asked, and the status record with its JSON form. A driver that overrides neither
 * source resolves to no id. The virtual calls in `status` and `resolve_session_id` reach the
 * concrete driver.
 */
#include "commands/process_plugin/driver.hpp"

#include "platform/text.hpp"

namespace kestrine::process_plugin {

void to_json(Json& json, const DriverStatus& status) {
    json = Json{
        {"id", status.id},
        {"display_name", status.display_name},
        {"installed", status.installed},
        {"authenticated", status.authenticated},
        {"enabled", status.enabled},
        {"binary_path", json_or_null(status.binary_path)},
    };
}

std::optional<std::string> CodingAgentDriver::extract_session_id_from_stdout(const std::string&) const {
    return std::nullopt;
}

std::optional<std::string> CodingAgentDriver::read_latest_session_id() const { return std::nullopt; }

std::optional<std::string> CodingAgentDriver::resolve_session_id(const std::string& stdout_text) const {
    if (auto printed = extract_session_id_from_stdout(stdout_text)) return printed;
    return read_latest_session_id();
}

DriverStatus CodingAgentDriver::status() const {
    auto binary = find_binary();
    // The sign-in check runs only once an executable was found. The path may hold bytes that are
    // not UTF-8, so it is converted before it can enter JSON.
    return DriverStatus{
        .id = id(),
        .display_name = display_name(),
        .installed = binary.has_value(),
        .authenticated = binary.has_value() && is_authenticated(),
        .enabled = true,
        .binary_path = binary ? std::optional(lossy_utf8(binary->native())) : std::nullopt,
    };
}

}  // namespace kestrine::process_plugin
