/*
 * Assembles the AppContext from constants held here and from the grants and scopes of the access
 * tables. build_context works in steps and checks values as it goes: the development server
 * address and version first, then the window patterns once the authority exists. A failed check
 * ends the build with its message, so a mistake in the constants shows up at start-up.
 */
#include "app/context.hpp"

#include <boost/url/parse.hpp>
#include <regex>

#include "app/access_tables.hpp"

namespace kestrine {

namespace {

// Minisign public-key file (comment line and key line), base64. Verifies update signatures.
constexpr const char* updater_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjE3QTNGQkEwOTFDRDk5RApSV1NkMlJ3SnVqOTY4Ylk1T0N2bXdQUktH"
    "QUZSSjRwditnOEYrOVh4MmpiNTd5V0h5SWRBY2MxQgo=";

// The label has to match one of app_window_patterns, or the grants would not cover this window's
// pages.
WindowOptions main_window() {
    WindowOptions window;
    window.label = "main";
    window.page = "/index.html";
    window.width = 800;
    window.height = 600;
    window.overlay_title_bar = true;
    window.hidden_title = true;
    // The start-up overlay's colour: nothing lighter or darker shows before its first frame.
    window.background_color = "#06070d";
    return window;
}

AppConfigRecord config_record() {
    AppConfigRecord config;
    config.product_name = "Kestrine";
    config.version = "1.7.2";
    config.identifier = "com.kestrine.app";
    config.dev_server_url = "http://localhost:1420/";
    config.built_pages_folder = "../dist";
    config.windows = {main_window()};
    config.page_interface = {"core", "dialog", "fs", "notification", "opener", "process", "shell", "updater"};
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
    // This key is the built-in one; the configuration file can name another under
    // updater.public_key.
    config.updater = UpdaterSettings{updater_public_key, "passive"};
    return config;
}

// Name and version repeat those in config_record and have to be changed together; the version
// check reads only the other copy.
PackageInfo package_info() {
    return PackageInfo{"Kestrine", "1.7.2", "Kestrine Team", "Kestrine - AI Agent Desktop Application"};
}

Result<void> check_dev_server(const std::string& url) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") || parsed->host().empty())
        return fail("invalid development server address: " + url);
    return {};
}

Result<void> check_semantic_version(const std::string& version) {
    static const std::regex semver(
        R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*))"
        R"((-(0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*)(\.(0|[1-9]\d*|\d*[A-Za-z-][0-9A-Za-z-]*))*)?)"
        R"((\+[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$)");
    // "1.7.2" and "1.7.2-beta.1+5" match; "1.7" lacks a number and "01.7.2" has a leading zero, so
    // both fail.
    if (!std::regex_match(version, semver)) return fail("invalid application version: " + version);
    return {};
}

// Stops at the first bad pattern and names it with its key.
Result<void> check_window_patterns(const CommandAuthority& authority) {
    for (const auto& [key, grants] : authority.allowed())
        for (const auto& grant : grants)
            for (const auto& pattern : grant.window_patterns)
                if (!is_valid_window_pattern(pattern))
                    return fail("invalid window pattern \"" + pattern + "\" for " + key);
    return {};
}

}  // namespace

Result<AppContext> build_context(const PageTable& pages) {
    AppContext context;
    context.config = config_record();
    KESTRINE_TRY(check_dev_server(context.config.dev_server_url));
    KESTRINE_TRY(check_semantic_version(context.config.version));
    // Stores the address only, so the caller's PageTable must outlive the context.
    context.pages = &pages;
    context.default_icon = default_window_icon();
    context.package = package_info();
    context.authority = build_command_authority();
    // Reads the authority set just above, so it cannot move ahead of that assignment.
    KESTRINE_TRY(check_window_patterns(context.authority));
    context.scopes = build_access_scopes();
    return context;
}

}  // namespace kestrine
