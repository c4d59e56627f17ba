#pragma once
// The tray icon with its menu.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrine {

struct TrayMenuItem {
    std::string id;
    std::string label;
};

struct TraySpec {
    std::vector<std::uint8_t> icon_rgba;  // icon_size x icon_size RGBA pixels
    int icon_size = 32;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    std::function<void(const std::string& item_id)> on_menu;  // UI thread
};

}  // namespace kestrine
