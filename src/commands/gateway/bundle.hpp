#pragma once
// Unpacks the shipped gateway program and Python runtime into the app data
// directory, again only when they are missing, left by another application
// version, or (for the gateway) built from a different archive.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kestrine::gateway {

// Gives the gateway directory (app data / "gateway"), unpacked and current.
Result<std::filesystem::path> setup_gateway_runtime(const std::filesystem::path& resource_dir,
                                                    const std::filesystem::path& app_data_dir,
                                                    std::string_view app_version);

// Gives the folder that holds the Python runtime folder (the app data directory).
Result<std::filesystem::path> setup_python_runtime(const std::filesystem::path& resource_dir,
                                                   const std::filesystem::path& app_data_dir,
                                                   std::string_view app_version);

Result<void> extract_gateway_bundle(const std::filesystem::path& archive, const std::filesystem::path& target);

// The build id stored in the gateway archive, untrimmed; empty when the archive
// cannot be read or holds none.
std::string extract_build_id_from_bundle(const std::filesystem::path& resource_dir);

}  // namespace kestrine::gateway
