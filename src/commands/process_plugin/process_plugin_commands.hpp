#pragma once
// The coding-agent commands: runs of a tool in a folder with resumed
// conversations, session reset and status, and the drivers' status. Runs start
// tools with their own permission checks switched off, so only the main
// window's own page may ask for them.

#include <vector>

#include "core/dispatcher.hpp"

namespace kestrine {

std::vector<CommandSpec> process_plugin_commands();

// Ends every coding-agent run under way; for the application's exit event.
void end_coding_agent_runs(Application& app);

}  // namespace kestrine
