/*
 * Picks the conversation id out of what the `claude` tool printed, and hands it back through
 * `--resume` on a later run. Lines are tested from the last to the first, each trimmed of ASCII
 * and Unicode white space, and the first one with a known label wins. There is no second source,
 * so output without such a line gives no id.
 */
#include "commands/process_plugin/drivers/claude.hpp"

#include <array>

#include "commands/process_plugin/tool_lookup.hpp"

namespace kestrine::process_plugin::drivers {

namespace {

// The UTF-8 forms of the non-ASCII white space characters of Unicode.
constexpr std::array<std::string_view, 18> wide_spaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view ideographic_space = "\xE3\x80\x80";

// The range runs from tab to carriage return, codes 9 to 13, and does not depend on the locale.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Gives the byte length of one leading white space character, or 0, which ends the loop in `trim`.
std::size_t space_prefix(std::string_view text) {
    if (!text.empty() && is_ascii_space(text.front())) return 1;
    if (text.starts_with(ideographic_space)) return ideographic_space.size();
    for (auto space : wide_spaces)
        if (text.starts_with(space)) return space.size();
    return 0;
}

// Each wide space is compared from its lead byte on, so in valid UTF-8 a match cannot be the tail
// of another character.
std::size_t space_suffix(std::string_view text) {
    if (!text.empty() && is_ascii_space(text.back())) return 1;
    if (text.ends_with(ideographic_space)) return ideographic_space.size();
    for (auto space : wide_spaces)
        if (text.ends_with(space)) return space.size();
    return 0;
}

std::string_view trim(std::string_view text) {
    while (auto n = space_prefix(text)) text.remove_prefix(n);
    while (auto n = space_suffix(text)) text.remove_suffix(n);
    return text;
}

// Trimming comes first, so a label with nothing after it loses its final space and no longer
// matches: an empty id is never returned.
std::optional<std::string> session_id_of_line(std::string_view line) {
    line = trim(line);
    for (std::string_view label : {"Session ID: ", "session: "})
        if (line.starts_with(label)) return std::string(trim(line.substr(label.size())));
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> ClaudeCodeDriver::find_binary() const { return find_on_path("claude"); }

bool ClaudeCodeDriver::is_authenticated() const { return existing_in_home(".claude").has_value(); }

std::vector<std::string> ClaudeCodeDriver::build_run_args(const std::string& prompt, const std::string&,
                                                          const std::optional<std::string>& session) const {
    std::vector<std::string> args;
    if (session) args = {"--resume", *session};
    args.insert(args.end(), {"--print", end_of_options, prompt});
    return args;
}

std::optional<std::string> ClaudeCodeDriver::extract_session_id_from_stdout(const std::string& stdout_text) const {
    std::string_view rest(stdout_text);
    while (true) {
        // Each pass tests the text after the last newline, then drops it together with that
        // newline. For "session: a\nsession: b\n" the first line tested is empty and the second
        // gives `b`.
        auto newline = rest.rfind('\n');
        auto line = newline == std::string_view::npos ? rest : rest.substr(newline + 1);
        if (auto id = session_id_of_line(line)) return id;
        if (newline == std::string_view::npos) return std::nullopt;
        rest = rest.substr(0, newline);
    }
}

}  // namespace kestrine::process_plugin::drivers
