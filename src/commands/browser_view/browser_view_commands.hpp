#pragma once
// The browser-view commands: native views over the main window, driven by label.

#include <vector>

#include "core/dispatcher.hpp"

namespace kestrine {

std::vector<CommandSpec> browser_view_commands();

}  // namespace kestrine
