#pragma once
// Standard base64 (alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// Lenient: stops at the first "=", skips every character outside the alphabet
// and drops the bits of an incomplete last byte, so any text decodes.
std::vector<std::uint8_t> decode(std::string_view text);

}  // namespace kestrine::base64
