#pragma once
// Unicode helpers for names and paths that come from the file system.

#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace kestrine::file {

// True when the text holds nothing but Unicode white space (or nothing at all).
bool is_blank(std::string_view text);

// Full Unicode lower-case mapping of valid UTF-8 text (one code point may become two).
std::string unicode_lowercase(std::string_view text);

}  // namespace kestrine::file
