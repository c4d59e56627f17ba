#pragma once
// The file commands: listing, status, reading, pasted images, copies, reveal and open.
// They serve every window and use paths exactly as the page sends them.

#include <vector>

#include "core/dispatcher.hpp"

namespace kestrine {

std::vector<CommandSpec> file_commands();

}  // namespace kestrine
