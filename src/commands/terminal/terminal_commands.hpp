#pragma once
// The terminal commands of the main window: create, write, resize and close.

#include <vector>

#include "core/dispatcher.hpp"

namespace kestrine {

std::vector<CommandSpec> terminal_commands();

}  // namespace kestrine
