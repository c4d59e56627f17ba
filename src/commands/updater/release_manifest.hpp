#pragma once
// The release manifest that announces the newest version, and the answer of a check.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace kestrine::updater {

struct ReleaseDownload {
    std::string url;
    std::string sha256;
};

struct ReleaseManifest {
    std::string brand_id;
    std::string channel;
    std::string version;
    std::optional<std::string> release_date;
    std::optional<std::string> min_supported_version;
    std::vector<std::string> notes;
    std::optional<std::string> notes_url;
    std::optional<std::string> download_page;
    std::map<std::string, ReleaseDownload> downloads;
};

struct UpdateCheckResult {
    std::string current_version;
    std::optional<std::string> latest_version;
    bool update_available = false;
    bool force_update = false;
    std::optional<ReleaseManifest> manifest;
    std::optional<std::string> download_url;
    std::optional<std::string> download_page;
    std::string platform_key;
    std::optional<std::string> error;
};

// The key of this build in a manifest's downloads.
inline constexpr const char* platform_key = "linux-x64";

// Converts parsed JSON by the manifest's rules; the error names the key at fault.
Result<ReleaseManifest> manifest_from_json(const CheckedJson& fetched);
// The answer for a manifest against the running version.
UpdateCheckResult check_result(const std::string& current_version, ReleaseManifest manifest);
// The answer when no manifest could be used.
UpdateCheckResult failed_check(const std::string& current_version, std::string error);

void to_json(Json& json, const ReleaseDownload& download);
void to_json(Json& json, const ReleaseManifest& manifest);
void to_json(Json& json, const UpdateCheckResult& result);

}  // namespace kestrine::updater
