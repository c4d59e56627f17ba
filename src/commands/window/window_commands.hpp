#pragma once
// Window commands acting on the window of the calling page, and the relaunch.

#include <vector>

#include "app/dispatcher.hpp"

namespace kestrine {

std::vector<CommandSpec> window_commands();

}  // namespace kestrine
