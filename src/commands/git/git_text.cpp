#include "commands/git/git_text.hpp"

#include <algorithm>
#include <utility>

namespace kestrine::git {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

// The character at `i` and its length in bytes; an invalid byte is U+FFFD of length 1.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    std::size_t length;
    char32_t smallest;
    if ((lead & 0xE0) == 0xC0) length = 2, smallest = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, smallest = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, smallest = 0x10000;
    else return {replacement_character, 1};
    if (i + length > s.size()) return {replacement_character, 1};
    char32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {replacement_character, 1};
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {replacement_character, 1};
    return {code, length};
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_space_or_control(char32_t c) { return is_white_space(c) || is_control(c); }

bool any_character(std::string_view text, bool (*test)(char32_t)) {
    for (std::size_t i = 0; i < text.size();) {
        auto [c, length] = decode_at(text, i);
        if (test(c)) return true;
        i += length;
    }
    return false;
}

std::string trim_white_space(std::string_view text) {
    std::size_t start = text.size(), end = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, length] = decode_at(text, i);
        if (!is_white_space(c)) {
            start = std::min(start, i);
            end = i + length;
        }
        i += length;
    }
    return start < end ? std::string(text.substr(start, end - start)) : std::string();
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) {
            lines.emplace_back(line);
            break;
        }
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
            i += kelvin_sign.size() - 1;
            continue;
        }
        char c = text[i];
        lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lowered;
}

}  // namespace kestrine::git
