#include "commands/gateway/gateway_text.hpp"

#include <array>
#include <optional>

namespace kestrine::gateway {

namespace {

// The UTF-8 encodings of the Unicode white-space characters above ASCII.
constexpr std::array<std::string_view, 19> wide_spaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white-space character that starts (or ends) `text`, if any.
std::optional<std::size_t> space_at(std::string_view text, bool at_end) {
    if (text.empty()) return std::nullopt;
    if (is_ascii_space(at_end ? text.back() : text.front())) return 1;
    auto matches = [&](std::string_view space) { return at_end ? text.ends_with(space) : text.starts_with(space); };
    for (std::string_view space : wide_spaces)
        if (matches(space)) return space.size();
    return std::nullopt;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (auto length = space_at(text, false)) text.remove_prefix(*length);
    while (auto length = space_at(text, true)) text.remove_suffix(*length);
    return text;
}

}  // namespace kestrine::gateway
