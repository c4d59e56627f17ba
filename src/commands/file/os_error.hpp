#pragma once
// The system's description of an error number, as the pages are shown it:
// "No such file or directory (os error 2)".

#include <cerrno>
#include <string>

#include "platform/process/child_process.hpp"

namespace kestrine::file {

inline std::string os_error_text(int error) { return process::system_error_text(error); }

}  // namespace kestrine::file
