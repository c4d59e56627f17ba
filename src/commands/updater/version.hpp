#pragma once
// Semantic-version comparison of release versions, tolerant of leading blanks and "v".

#include <string_view>

namespace kestrine::updater {

// True when `candidate` is strictly newer than `current`; false when either does not parse.
bool is_version_newer(std::string_view candidate, std::string_view current);
// True when both parse and every part, build metadata included, is equal.
bool same_version(std::string_view a, std::string_view b);

}  // namespace kestrine::updater
