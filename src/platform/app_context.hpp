/*
 * Gathers configuration, page table, icon, package data and access rules into one AppContext.
 * Application::context() hands it out as a const reference, so its readers cannot change it. The
 * strings and rules are held by value, while the page table is only pointed to.
 */
#pragma once
// The constant description the application is built from.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/access/command_authority.hpp"
#include "platform/access/scopes.hpp"
#include "platform/page_table.hpp"
#include "platform/window.hpp"

namespace kestrine {

struct UpdaterSettings {
    std::string public_key;  // base64 of a two-line minisign public-key file
    std::string windows_install_mode;
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
};

struct AppConfigRecord {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string dev_server_url;
    std::string built_pages_folder;
    std::vector<WindowOptions> windows;
    std::vector<std::string> page_interface;  // facility interfaces the pages get
    std::optional<std::string> content_security_policy;
    std::vector<std::string> bundle_icons;
    UpdaterSettings updater;
};

struct WindowIcon {
    static constexpr int size = 32;
    // Four bytes for each pixel, so 32 * 32 * 4 = 4096 bytes.
    std::array<std::uint8_t, size * size * 4> rgba;
};

struct AppContext {
    AppConfigRecord config;
    // Null until set; the context does not delete the table, which must outlive its use here.
    const PageTable* pages = nullptr;
    WindowIcon default_icon{};
    PackageInfo package;
    CommandAuthority authority;
    AccessScopes scopes;
};

}  // namespace kestrine
