#pragma once
// Start-up copy of the shipped add-ins into the plug-in root.

#include <filesystem>

#include "platform/application.hpp"
#include "plugin_server/server_options.hpp"

namespace kestrine::setup {

// Copies each shipped add-in folder into the plug-in root unless its disable
// marker is there; one line per copy or failure on standard error; never fails.
void sync_office_plugins(Application& app, const std::filesystem::path& plugin_root);

// The same from the folder `shipped`, with the lines going to `log`.
void sync_office_plugins_from(const std::filesystem::path& shipped, const std::filesystem::path& plugin_root,
                              const plugin_server::LogLine& log);

}  // namespace kestrine::setup
