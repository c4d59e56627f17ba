#pragma once
// The Chrome extension folder the user loads in Chrome: its path, state,
// preparation and disabling, and opening Chrome's extensions page.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/dispatcher.hpp"

namespace kestrine {

std::vector<CommandSpec> chrome_extension_commands();

// The first of google-chrome, google-chrome-stable, chromium, chromium-browser
// that is an executable file in a folder of `search_path` (PATH's form).
std::optional<std::filesystem::path> find_chrome(const std::string& search_path);

}  // namespace kestrine
