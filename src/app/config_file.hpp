#pragma once
// Reads "kestrine.yaml" beside the executable: where the gateway listens and its token.

#include <filesystem>

#include "core/app_config.hpp"
#include "platform/result.hpp"

namespace kestrine {

// The configuration in the executable's folder; an error only when an
// existing file cannot be read.
Result<AppConfig> load_config(const std::filesystem::path& executable_dir);
Result<AppConfig> load_config_file(const std::filesystem::path& file);
// Every parse failure gives all defaults.
AppConfig parse_config_text(const std::string& text);

}  // namespace kestrine
