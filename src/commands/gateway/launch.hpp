#pragma once
// How the gateway is launched: the Node.js executable, the command line, its
// environment, and its first configuration file.

#include <filesystem>

#include "commands/gateway/gateway_process.hpp"
#include "platform/result.hpp"

namespace kestrine::gateway {

struct LaunchLayout {
    std::filesystem::path resource_dir;
    std::filesystem::path app_data_dir;
    std::filesystem::path gateway_dir;
    std::filesystem::path python_home;  // the folder that holds the Python runtime folder
};

// The shipped "node" when it exists (made executable if it is not), else the bare name.
std::filesystem::path get_node_exe(const std::filesystem::path& resource_dir);

// Copies the first configuration template to the app data directory when the
// gateway has no configuration yet.
Result<void> provide_gateway_config(const LaunchLayout& layout);

// The command that runs the gateway's entry script, with the host's environment
// and the gateway's own variables.
LaunchCommand gateway_command(const LaunchLayout& layout);

}  // namespace kestrine::gateway
