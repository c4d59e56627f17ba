/*
 * Answers questions about the environment and the file system afresh on each call, with nothing
 * cached. Home look-ups pass through unicode_env and home_folder before a path is joined and
 * tested, while find_on_path splits PATH itself.
 */
#include "commands/process_plugin/tool_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/text.hpp"

namespace kestrine::process_plugin {

std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> home_folder() {
    auto home = unicode_env("HOME");
    if (!home || !std::filesystem::path(*home).is_absolute()) return std::nullopt;
    return std::filesystem::path(*home);
}

bool path_exists(const std::filesystem::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::filesystem::path> existing_in_home(std::string_view relative) {
    auto home = home_folder();
    if (!home) return std::nullopt;
    // Needs a relative path: operator/ discards the home part when the right side is absolute.
    auto path = *home / relative;
    if (!path_exists(path)) return std::nullopt;
    return path;
}

namespace {

bool is_executable_file(const std::filesystem::path& path) {
    struct stat info{};
    // Folders usually carry the execute bit too, so access alone would accept them.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
    const char* search = std::getenv("PATH");
    if (!search) return std::nullopt;
    std::string_view rest(search);
    while (true) {
        auto colon = rest.find(':');
        // For the last entry colon is npos and substr takes all that is left. An empty entry, as
        // in "/a::/b", is not absolute and is skipped.
        std::filesystem::path dir(rest.substr(0, colon));
        if (dir.is_absolute() && is_executable_file(dir / name)) return dir / name;
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace kestrine::process_plugin
