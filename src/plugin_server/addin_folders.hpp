#pragma once
// The add-ins shipped with the application and their folders in the plug-in root.

#include <array>
#include <filesystem>
#include <string_view>

#include "platform/app_paths.hpp"
#include "platform/result.hpp"

namespace kestrine::plugin_server {

struct ShippedAddin {
    std::string_view folder;
    // While this file exists in the add-in's folder of the plug-in root, start-up leaves the folder alone.
    std::string_view disable_marker;
};

inline constexpr std::string_view office_disable_marker = "manifest.xml.disabled";
inline constexpr std::string_view chrome_disable_marker = ".disabled";

inline constexpr std::array<ShippedAddin, 4> shipped_addins{{
    {"word", office_disable_marker},
    {"excel", office_disable_marker},
    {"powerpoint", office_disable_marker},
    {"chrome", chrome_disable_marker},
}};

// App data directory / "data" / "plugins"; "." in place of the app data
// directory when that cannot be resolved.
std::filesystem::path plugin_root(const AppPaths& paths);

// The shipped add-in folders: "plugins" in the resource directory.
std::filesystem::path shipped_addins_dir(const AppPaths& paths);

// Copies the folder `source` into `target` (created when missing), replacing files of the same name.
Result<void> copy_addin_folder(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace kestrine::plugin_server
