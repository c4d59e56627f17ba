/*
 * Checks, decodes, repairs and trims UTF-8 on top of one classifier, sequence_at, which says how
 * many bytes to take at an offset and whether they are valid. It takes at least one byte even from
 * bad input, so the loops that step by its length always reach the end. quoted_form stands apart
 * and escapes byte by byte without decoding.
 */
#include "platform/text.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kestrine {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool in(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

struct Sequence {
    std::size_t length;  // bytes taken
    bool valid;
};

// The valid sequence starting at `i`, or the maximal invalid prefix there (at least one byte).
Sequence sequence_at(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return {1, true};
    std::size_t needed;
    // Only the second byte ever has a narrower range. After E0 or F0 a lower value would be an
    // overlong form, after ED a higher one would be a surrogate, and after F4 a higher one would
    // pass U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // C0 and C1 could only start overlong forms, so they match no branch and are invalid on their
    // own.
    if (in(lead, 0xC2, 0xDF)) needed = 1;
    else if (in(lead, 0xE0, 0xEF)) {
        needed = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (in(lead, 0xF0, 0xF4)) {
        needed = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else
        return {1, false};
    for (std::size_t k = 1; k <= needed; ++k) {
        // Text that ends inside a sequence gives the part that is there: a final E2 82 returns
        // length 2 and so becomes one replacement.
        if (i + k >= s.size()) return {k, false};
        bool fits = k == 1 ? in(byte(i + k), low, high) : in(byte(i + k), 0x80, 0xBF);
        // The byte that does not fit is left for the next call: in E2 41 only E2 is invalid, and
        // 41 is then read as "A".
        if (!fits) return {k, false};
    }
    return {needed + 1, true};
}

}  // namespace

// `i` must be less than the size of the text, because the first byte is read without a check.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
    auto sequence = sequence_at(s, i);
    if (!sequence.valid) return {0xFFFD, sequence.length};
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (sequence.length == 1) return {byte(0), 1};
    // The shift leaves the payload bits of the lead byte. For E2 82 AC the length is 3 and the
    // mask 0x0F, so the code grows from 0x2 to 0x82 to 0x20AC.
    char32_t code = byte(0) & (0x7F >> sequence.length);
    for (std::size_t k = 1; k < sequence.length; ++k) code = (code << 6) | (byte(k) & 0x3F);
    return {code, sequence.length};
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
    // These starting values cross, so empty or all-white text gives an empty view. For "  a b "
    // they end as 2 and 5, which keeps the inner space. The result points into the caller's text
    // and must not outlive it.
    std::size_t start = text.size(), end = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto [c, length] = code_point_at(text, i);
        if (!is_unicode_white_space(c)) {
            start = std::min(start, i);
            end = i + length;
        }
        i += length;
    }
    return start < end ? text.substr(start, end - start) : std::string_view();
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        auto sequence = sequence_at(bytes, i);
        if (!sequence.valid) return false;
        i += sequence.length;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        auto sequence = sequence_at(bytes, i);
        if (sequence.valid) out.append(bytes.substr(i, sequence.length));
        else out.append(replacement);
        i += sequence.length;
    }
    return out;
}

std::string quoted_form(std::string_view text) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up do not compare as negative and get escaped as control
    // characters; they are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char escaped[12];
                std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

}  // namespace kestrine
