/*
 * Works out the application's directories from environment variables and /proc/self/exe, without
 * creating them.
 */
#include "platform/app_paths.hpp"

#include <cstdlib>
#include <system_error>

namespace kestrine {

std::optional<std::filesystem::path> resolve_app_data_dir(const std::string& identifier) {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // An unset, empty or relative value falls through to HOME.
    if (data_home && *data_home && std::filesystem::path(data_home).is_absolute())
        return std::filesystem::path(data_home) / identifier;
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    return std::filesystem::path(home) / ".local" / "share" / identifier;
}

std::filesystem::path current_executable_dir() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // The working directory stands in when the link cannot be read; the error argument keeps this
    // from throwing, and a failure gives an empty path.
    if (error) return std::filesystem::current_path(error);
    return exe.parent_path();
}

std::filesystem::path resolve_resource_dir() {
    const char* resources = std::getenv("KESTRINE_RESOURCE_DIR");
    return resources && *resources ? std::filesystem::path(resources) : current_executable_dir() / "resources";
}

}  // namespace kestrine
