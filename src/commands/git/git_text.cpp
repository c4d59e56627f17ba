/*
 * Works by code point where Unicode matters and by byte where only ASCII does. Text results are
 * owned strings, so they outlive the view they were cut from.
 */
#include "commands/git/git_text.hpp"

#include "platform/text.hpp"

namespace kestrine::git {

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_space_or_control(char32_t c) { return is_unicode_white_space(c) || is_control(c); }

bool any_character(std::string_view text, bool (*test)(char32_t)) {
    for (std::size_t i = 0; i < text.size();) {
        auto [c, length] = code_point_at(text, i);
        if (test(c)) return true;
        // Advancing by the decoded length keeps the next test at the start of a character.
        i += length;
    }
    return false;
}

std::string trim_white_space(std::string_view text) { return std::string(trim_unicode_white_space(text)); }

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) {
            lines.emplace_back(line);
            break;
        }
        // Only a line that ended in a line feed loses its carriage return; one at the very end of
        // the text is kept.
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string lower_for_matching(std::string_view text) {
    static constexpr std::string_view kelvin_sign = "\xE2\x84\xAA";
    std::string lowered;
    lowered.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i).starts_with(kelvin_sign)) {
            lowered += 'k';
            // The loop adds the last of the three bytes, so i moves by 2 here. Positions in the
            // result therefore no longer match the input.
            i += kelvin_sign.size() - 1;
            continue;
        }
        char c = text[i];
        lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lowered;
}

}  // namespace kestrine::git
