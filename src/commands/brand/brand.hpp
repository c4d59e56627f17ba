#pragma once
// The brand configuration handed to the pages, and the UI-locale preference file.

#include <filesystem>
#include <optional>

#include "core/dispatcher.hpp"
#include "platform/application.hpp"

namespace kestrine {

struct BrandSources {
    std::optional<std::string> brand_file;  // KESTRINE_BRAND_FILE
    std::optional<std::string> brand_name;  // KESTRINE_BRAND
    std::optional<std::string> brands_dir;  // KESTRINE_BRANDS_DIR
    std::optional<std::filesystem::path> resource_dir;

    static BrandSources from_environment(const Application& app);
};

// The first source that yields a JSON document, else the built-in brand; every
// step is reported on standard error. Nothing is cached.
Json load_brand(const BrandSources& sources);
Json default_brand();

// Writes "zh" or "en" to <app data>/ui-locale.
Result<void> write_locale_pref(const std::optional<std::filesystem::path>& app_data_dir, const std::string& locale);

std::vector<CommandSpec> brand_commands();

}  // namespace kestrine
