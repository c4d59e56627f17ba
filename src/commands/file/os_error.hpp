#pragma once
// The system's description of an error number, as the pages are shown it.

#include <cerrno>
#include <string>
#include <system_error>

namespace kestrine::file {

inline std::string os_error_text(int error) { return std::generic_category().message(error); }

}  // namespace kestrine::file
