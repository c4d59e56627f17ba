#pragma once
// Install, uninstall and status of the Word, Excel and PowerPoint add-ins.

#include <vector>

#include "core/dispatcher.hpp"

namespace kestrine {

std::vector<CommandSpec> office_plugin_commands();

}  // namespace kestrine
