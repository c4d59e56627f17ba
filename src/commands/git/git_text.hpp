#pragma once
// Text rules shared by the Git commands: control characters, Git's line output.

#include <string>
#include <string_view>
#include <vector>

namespace kestrine::git {

// U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c);
bool is_space_or_control(char32_t c);

// True when a character of the UTF-8 text satisfies `test`; an invalid byte reads as U+FFFD.
bool any_character(std::string_view text, bool (*test)(char32_t));

// The text without Unicode white space at either end, as a text of its own.
std::string trim_white_space(std::string_view text);

// Lines split at line feeds, a carriage return before a line feed dropped; the
// final line feed starts no further line and an empty text has no lines.
std::vector<std::string> split_lines(std::string_view text);

// Lower case for finding ASCII phrases: ASCII letters, and the Kelvin sign,
// the one non-ASCII character whose lower case is ASCII.
std::string lower_for_matching(std::string_view text);

}  // namespace kestrine::git
