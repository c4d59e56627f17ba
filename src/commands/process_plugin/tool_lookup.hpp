#pragma once
// Environment and file-system look-ups the drivers share; none of them fails,
// a missing thing is simply absent.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrine::process_plugin {

// The value of an environment variable that is set to valid UTF-8 (the empty text included).
std::optional<std::string> unicode_env(const char* name);
// $HOME, when it is set to valid UTF-8 and is absolute: a relative home would
// make the look-ups below depend on the host's working folder.
std::optional<std::filesystem::path> home_folder();
// Whatever can be stat'ed exists: files, folders and anything else alike.
bool path_exists(const std::filesystem::path& path);
// The home folder joined with `relative`, when that exists.
std::optional<std::filesystem::path> existing_in_home(std::string_view relative);
// The first executable regular file named `name` in the absolute directories of $PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace kestrine::process_plugin
