#pragma once
// The Git commands of the main window: status, branches, diff, staging and
// commit, branch changes, repository configuration and push.

#include <vector>

#include "core/dispatcher.hpp"

namespace kestrine {

std::vector<CommandSpec> git_commands();

}  // namespace kestrine
