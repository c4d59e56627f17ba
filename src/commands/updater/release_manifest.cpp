/*
 * Turns a parsed release manifest into typed data, compares it with the running version and writes
 * the answer back as JSON. manifest_from_json reads field by field through small helpers and stops
 * at the first one that breaks a rule, so a manifest is either complete or refused. check_result
 * builds the answer from an accepted manifest, and failed_check builds one of the same shape that
 * carries an error instead. The to_json overloads are found by the JSON library through the
 * argument's type, which lets the answer nest a manifest and its downloads.
 */
#include "commands/updater/release_manifest.hpp"

#include "commands/updater/version.hpp"

namespace kestrine::updater {

namespace {

// Only presence and type are checked: an empty text passes.
Result<std::string> required_text(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return fail(std::string("missing field `") + key + "`");
    if (!it->is_string()) return fail(std::string("field `") + key + "` must be a text");
    return it->get<std::string>();
}

// Absent gives nothing; null counts as the wrong type, like any other non-text.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::optional<std::string>{};
    if (!it->is_string()) return fail(std::string("field `") + key + "` must be a text");
    return std::optional<std::string>(it->get<std::string>());
}

// A missing list is the same as an empty one, but a single entry that is not a text refuses the
// whole list.
Result<std::vector<std::string>> notes_of(const Json& object) {
    auto it = object.find("notes");
    if (it == object.end()) return std::vector<std::string>{};
    if (!it->is_array()) return fail("field `notes` must be a list of texts");
    std::vector<std::string> notes;
    for (const auto& line : *it) {
        if (!line.is_string()) return fail("field `notes` must be a list of texts");
        notes.push_back(line.get<std::string>());
    }
    return notes;
}

// Reads the entries of all platforms, not just this build's, so a malformed entry for another
// platform also makes the manifest unusable.
Result<std::map<std::string, ReleaseDownload>> downloads_of(const Json& object) {
    auto it = object.find("downloads");
    if (it == object.end()) return std::map<std::string, ReleaseDownload>{};
    if (!it->is_object()) return fail("field `downloads` must be an object");
    std::map<std::string, ReleaseDownload> downloads;
    for (const auto& [platform, entry] : it->items()) {
        if (!entry.is_object()) return fail("each entry of `downloads` must be an object");
        auto url = required_text(entry, "url");
        // The helper's text names only the key; the suffix tells this `url` apart from a field at
        // the top level.
        if (!url) return fail(url.error() + " in `downloads`");
        auto sha256 = optional_text(entry, "sha256");
        if (!sha256) return fail(sha256.error() + " in `downloads`");
        // A missing `sha256` is stored as an empty text, so the two cannot be told apart
        // afterwards.
        downloads[platform] = ReleaseDownload{url.value(), sha256.value().value_or("")};
    }
    return downloads;
}

}  // namespace

// Keys that are not asked for here are ignored, so a manifest may carry extra fields. When several
// fields are wrong, the error names the first in the order below.
Result<ReleaseManifest> manifest_from_json(const CheckedJson& fetched) {
    const Json& json = fetched.value;
    if (!json.is_object()) return fail("the manifest must be an object");
    // With a repeated key it would be unclear which value was meant, so the whole document is
    // refused before any field is read.
    if (fetched.duplicate_key) return fail("a key is given twice");
    ReleaseManifest manifest;
    auto brand = required_text(json, "brandId");
    if (!brand) return brand.take_error();
    auto channel = optional_text(json, "channel");
    if (!channel) return channel.take_error();
    auto version = required_text(json, "version");
    if (!version) return version.take_error();
    auto release_date = optional_text(json, "releaseDate");
    if (!release_date) return release_date.take_error();
    auto min_supported = optional_text(json, "minSupportedVersion");
    if (!min_supported) return min_supported.take_error();
    auto notes = notes_of(json);
    if (!notes) return notes.take_error();
    auto notes_url = optional_text(json, "notesUrl");
    if (!notes_url) return notes_url.take_error();
    auto download_page = optional_text(json, "downloadPage");
    if (!download_page) return download_page.take_error();
    auto downloads = downloads_of(json);
    if (!downloads) return downloads.take_error();
    // The values are matched to the struct's members by position. Several neighbours share a type,
    // so a changed order there would still compile and silently swap fields.
    return ReleaseManifest{brand.value(),         channel.value().value_or(""), version.value(),
                           release_date.value(),  min_supported.value(),        notes.value(),
                           notes_url.value(),     download_page.value(),        downloads.value()};
}

// Leaves both flags false and the latest version, manifest and download fields empty, so a failed
// check never announces an update.
UpdateCheckResult failed_check(const std::string& current_version, std::string error) {
    UpdateCheckResult result;
    result.current_version = current_version;
    result.platform_key = platform_key;
    result.error = std::move(error);
    return result;
}

UpdateCheckResult check_result(const std::string& current_version, ReleaseManifest manifest) {
    UpdateCheckResult result;
    result.current_version = current_version;
    result.platform_key = platform_key;
    result.latest_version = manifest.version;
    result.update_available = is_version_newer(manifest.version, current_version);
    result.force_update =
        manifest.min_supported_version && is_version_newer(*manifest.min_supported_version, current_version);
    // A manifest without an entry for this platform is still a valid answer: the update may be
    // announced while the download address stays empty.
    if (auto it = manifest.downloads.find(platform_key); it != manifest.downloads.end())
        result.download_url = it->second.url;
    // The notes address stands in when the manifest names no download page; both may be absent.
    result.download_page = manifest.download_page ? manifest.download_page : manifest.notes_url;
    // This move comes last because the lines above still read from `manifest`.
    result.manifest = std::move(manifest);
    return result;
}

void to_json(Json& json, const ReleaseDownload& download) {
    json = Json{{"url", download.url}, {"sha256", download.sha256}};
}

// Absent optional fields are written as null, a form that optional_text refuses, so this output is
// not meant to be read back by manifest_from_json.
void to_json(Json& json, const ReleaseManifest& manifest) {
    // Starting from an object makes an empty map come out as `{}`; a default JSON value would be
    // null.
    Json downloads = Json::object();
    for (const auto& [platform, download] : manifest.downloads) downloads[platform] = download;
    json = Json{{"brandId", manifest.brand_id},
                {"channel", manifest.channel},
                {"version", manifest.version},
                {"releaseDate", json_or_null(manifest.release_date)},
                {"minSupportedVersion", json_or_null(manifest.min_supported_version)},
                {"notes", manifest.notes},
                {"notesUrl", json_or_null(manifest.notes_url)},
                {"downloadPage", json_or_null(manifest.download_page)},
                {"downloads", downloads}};
}

// Every key is present in every answer, with null for what is unknown, so a reader can tell
// success from failure by whether `error` is null.
void to_json(Json& json, const UpdateCheckResult& result) {
    json = Json{{"currentVersion", result.current_version},
                {"latestVersion", json_or_null(result.latest_version)},
                {"updateAvailable", result.update_available},
                {"forceUpdate", result.force_update},
                {"manifest", json_or_null(result.manifest)},
                {"downloadUrl", json_or_null(result.download_url)},
                {"downloadPage", json_or_null(result.download_page)},
                {"platformKey", result.platform_key},
                {"error", json_or_null(result.error)}};
}

}  // namespace kestrine::updater
