/*
 * Turns a YAML file into an AppConfig in two stages: load_config_file deals with the file itself,
 * and parse_config_text with its content. Only the first stage reports errors; the second falls
 * back to defaults. The remote section is taken whole or dropped whole, while the updater key is
 * judged on its own, so a bad port does not cost a valid key. A key repeated within one mapping
 * anywhere in the document discards both.
 */
#include "app/config_file.hpp"

#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/app_paths.hpp"
#include "platform/text.hpp"

namespace kestrine {

namespace {

struct RemoteConfig {
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::optional<std::string> token;
};

// Compares keys by their scalar text, so a and "a" count as the same key. A key that is itself a
// list or mapping also gives true.
bool has_duplicate_keys(const YAML::Node& map) {
    std::set<std::string> seen;
    for (const auto& entry : map)
        if (!entry.first.IsScalar() || !seen.insert(entry.first.Scalar()).second) return true;
    return false;
}

// A key given twice in any mapping of the document, however deep, makes it unreadable.
bool has_duplicate_keys_anywhere(const YAML::Node& node) {
    if (node.IsMap()) {
        if (has_duplicate_keys(node)) return true;
        for (const auto& entry : node)
            if (has_duplicate_keys_anywhere(entry.second)) return true;
    }
    if (node.IsSequence())
        for (const auto& item : node)
            if (has_duplicate_keys_anywhere(item)) return true;
    return false;
}

// One field as read: absent when missing or null; `fits` is false when its
// value does not have the expected shape.
template <class T>
struct Field {
    bool fits = true;
    std::optional<T> value;
};

// A scalar read as text.
Field<std::string> text_field(const YAML::Node& node) {
    // A missing key gives an undefined node, which tests false here. Unquoted numbers are scalars
    // too, so a token written as 12345 is read as the text "12345".
    if (!node || node.IsNull()) return {};
    if (!node.IsScalar()) return {.fits = false};
    return {.value = node.Scalar()};
}

// A plain (unquoted, untagged or tagged as an integer) integer from 0 to 65535.
Field<std::uint16_t> port_field(const YAML::Node& node) {
    if (!node || node.IsNull()) return {};
    // yaml-cpp tags a plain scalar "?" and a quoted one "!", so port: 8080 is accepted and port:
    // "8080" is not.
    if (!node.IsScalar() || (node.Tag() != "?" && node.Tag() != "tag:yaml.org,2002:int")) return {.fits = false};
    static const std::regex integer("\\+?[0-9]+");
    const std::string& text = node.Scalar();
    // The length limit keeps std::stol from overflowing and still admits "+65535", which has six
    // characters. "-1" fails the pattern, and "65536" gets through here but fails the range test
    // below.
    if (!std::regex_match(text, integer) || text.size() > 6) return {.fits = false};
    long value = std::stol(text);
    if (value > 65535) return {.fits = false};
    return {.value = static_cast<std::uint16_t>(value)};
}

std::optional<RemoteConfig> parse_remote(const YAML::Node& remote) {
    if (!remote.IsMap() || has_duplicate_keys(remote)) return std::nullopt;
    auto host = text_field(remote["host"]);
    auto port = port_field(remote["port"]);
    auto token = text_field(remote["token"]);
    // One misshapen field rejects the whole section: a good host beside port 70000 is dropped as
    // well, and the defaults stand.
    if (!host.fits || !port.fits || !token.fits) return std::nullopt;
    return RemoteConfig{host.value, port.value, token.value};
}

// `updater.public_key` when it is a non-empty text; anything else keeps the built-in key.
std::optional<std::string> updater_public_key(const YAML::Node& top) {
    YAML::Node updater = top["updater"];
    if (!updater || !updater.IsMap() || has_duplicate_keys(updater)) return std::nullopt;
    auto key = text_field(updater["public_key"]);
    if (!key.fits || !key.value || key.value->empty()) return std::nullopt;
    return key.value;
}

// An absent host or port keeps the AppConfig default, while the token is copied even when absent.
AppConfig apply(const RemoteConfig& remote) {
    AppConfig config;
    if (remote.host) config.host = *remote.host;
    if (remote.port) config.port = *remote.port;
    config.token = remote.token;
    return config;
}

}  // namespace

AppConfig parse_config_text(const std::string& text) {
    std::vector<YAML::Node> documents;
    try {
        documents = YAML::LoadAll(text);
    } catch (const YAML::Exception&) {
        return AppConfig{};
    }
    // An empty stream holds no document, and text split by "---" can hold several; both give the
    // defaults.
    if (documents.size() != 1) return AppConfig{};
    const YAML::Node& top = documents.front();
    if (top.IsNull()) return AppConfig{};
    if (!top.IsMap() || has_duplicate_keys_anywhere(top)) return AppConfig{};
    AppConfig config;
    YAML::Node remote = top["remote"];
    if (remote && !remote.IsNull())
        if (auto parsed = parse_remote(remote)) config = apply(*parsed);
    // Has to follow the remote section, because apply returns a fresh AppConfig whose assignment
    // would overwrite a key set earlier.
    config.updater_public_key = updater_public_key(top);
    return config;
}

Result<AppConfig> load_config_file(const std::filesystem::path& file) {
    std::error_code error;
    auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::exists(status)) return AppConfig{};
    // Tested before opening, since on some platforms a directory opens as a stream and fails only
    // when read.
    if (std::filesystem::is_directory(status)) return fail(quoted_form(file.string()) + ": Is a directory");
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(quoted_form(file.string()) + ": " + std::strerror(errno));
    std::ostringstream content;
    content << in.rdbuf();
    // An empty file sets the fail bit on content, not the bad bit on in, so it passes on as empty
    // text.
    if (in.bad()) return fail(quoted_form(file.string()) + ": read failed");
    std::string text = content.str();
    if (!is_valid_utf8(text)) return fail(quoted_form(file.string()) + ": stream did not contain valid UTF-8");
    return parse_config_text(text);
}

Result<AppConfig> load_config(const std::filesystem::path& executable_dir) {
    // With no known folder, the file is looked for in the current directory.
    auto folder = executable_dir.empty() ? std::filesystem::path(".") : executable_dir;
    return load_config_file(folder / "kestrine.yaml");
}

}  // namespace kestrine
