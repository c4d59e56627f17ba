#include "platform/text.hpp"

#include <cstdio>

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
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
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
        if (i + k >= s.size()) return {k, false};
        bool fits = k == 1 ? in(byte(i + k), low, high) : in(byte(i + k), 0x80, 0xBF);
        if (!fits) return {k, false};
    }
    return {needed + 1, true};
}

}  // namespace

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
