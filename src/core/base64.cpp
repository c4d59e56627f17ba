/*
 * Turns bytes into base64 text and back, using two tables that are computed at compile time.
 * Encoding takes three bytes at a time through a table of character pairs, then handles the one or
 * two bytes left over with padding. Decoding shifts six bits per character into an accumulator and
 * emits a byte whenever eight are there.
 */
#include "core/base64.hpp"

#include <array>

namespace kestrine::base64 {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t not_in_alphabet = -1;

constexpr std::array<std::int8_t, 256> make_values() {
    std::array<std::int8_t, 256> values{};
    // Zero is the value of "A", so unused entries need a marker of their own.
    values.fill(not_in_alphabet);
    for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}

constexpr auto sextet_values = make_values();

// Two output characters per 12 bits of input: half the lookups of one per sextet.
constexpr std::array<char, 2 * 4096> make_pairs() {
    std::array<char, 2 * 4096> pairs{};
    for (std::size_t i = 0; i < 4096; ++i) {
        pairs[2 * i] = alphabet[i >> 6];
        pairs[2 * i + 1] = alphabet[i & 63];
    }
    return pairs;
}

constexpr auto character_pairs = make_pairs();

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    // The writes below go through a raw pointer and rely on this exact size.
    text.resize((bytes.size() + 2) / 3 * 4);
    char* out = text.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        // The 24 bits split into two 12-bit indexes. "Man" is 0x4D616E: 0x4D6 looks up "TW" and
        // 0x16E looks up "Fu".
        const char* high = &character_pairs[2 * (group >> 12)];
        const char* low = &character_pairs[2 * (group & 4095)];
        out[0] = high[0];
        out[1] = high[1];
        out[2] = low[0];
        out[3] = low[1];
        out += 4;
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The missing low bytes stay zero, so the last real character is filled up with zero bits:
        // "M" alone becomes "TQ==".
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
        *out++ = alphabet[(group >> 18) & 63];
        *out++ = alphabet[(group >> 12) & 63];
        *out++ = rest == 2 ? alphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    return text;
}

std::string encode(std::string_view bytes) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> decode(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 3 / 4);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        // A plain char may be negative, so the cast keeps the index within 0 to 255.
        std::int8_t value = sextet_values[static_cast<unsigned char>(c)];
        if (value == not_in_alphabet) continue;
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        // At most six bits are left from before, so one character completes at most one byte. In
        // "TQ==", T (19) and Q (16) make 1232 in 12 bits; shifting by 4 gives 77, "M".
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(accumulator >> bits));
            // Keeps just the bits not yet written, so the accumulator stays small however long the
            // text is.
            accumulator &= (1u << bits) - 1;
        }
    }
    return bytes;
}

}  // namespace kestrine::base64
