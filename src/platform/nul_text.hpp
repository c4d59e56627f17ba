#pragma once
// A text handed to the system as a C string ends at its first NUL byte, so a path
// or argument holding one would name something else there: it is refused instead.

#include <string_view>

#include "platform/result.hpp"

namespace kestrine {

inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The refusal of such a text: "Invalid argument (os error 22)".
Error nul_refusal();

// Fails with `nul_refusal()` when the text holds a NUL byte.
Result<void> refuse_nul(std::string_view text);

}  // namespace kestrine
