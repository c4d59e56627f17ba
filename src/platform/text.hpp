#pragma once
// Small text helpers shared across the host.

#include <string>
#include <string_view>
#include <utility>

namespace kestrine {

bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The character starting at byte `i` and its length in bytes; a maximal invalid sequence
// reads as one U+FFFD.
std::pair<char32_t, std::size_t> code_point_at(std::string_view text, std::size_t i);
// Characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);
// The text without Unicode white space at either end; an invalid byte counts as text.
std::string_view trim_unicode_white_space(std::string_view text);
// A path or text in quoted form for diagnostics: double quotes, backslash escapes.
std::string quoted_form(std::string_view text);

}  // namespace kestrine
