#pragma once
// Small text helpers shared across the host.

#include <string>
#include <string_view>

namespace kestrine {

bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// A path or text in quoted form for diagnostics: double quotes, backslash escapes.
std::string quoted_form(std::string_view text);

}  // namespace kestrine
