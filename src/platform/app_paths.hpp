#pragma once

#include <filesystem>
#include <optional>

namespace kestrine {

struct AppPaths {
    std::filesystem::path executable_dir;
    std::filesystem::path resource_dir;
    std::optional<std::filesystem::path> app_data_dir;  // nothing when it cannot be resolved
};

// The app data directory for an identifier: $XDG_DATA_HOME/<id>, else ~/.local/share/<id>.
std::optional<std::filesystem::path> resolve_app_data_dir(const std::string& identifier);
std::filesystem::path current_executable_dir();
// The bundled resources: $KESTRINE_RESOURCE_DIR, else "resources" beside the executable.
std::filesystem::path resolve_resource_dir();

}  // namespace kestrine
