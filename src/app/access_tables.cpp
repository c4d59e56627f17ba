/*
 * Turns fixed tables into the access rules that build_context puts into the application context.
 * Each facility and operation pair becomes one key in a CommandAuthority, and all keys carry the
 * same grant, so a window pattern added here opens the whole table to the windows it matches. The
 * scopes for file access and the opener are built separately from their own pattern lists.
 * is_valid_window_pattern is not applied while building; build_context runs it over the finished
 * authority.
 */
#include "app/access_tables.hpp"

#include <algorithm>
#include <cctype>

namespace kestrine {

namespace {

// Holds views, not copies, so the table has to be filled from string literals or other text that
// lives as long as it does.
struct FacilityGrants {
    std::string_view facility;
    std::vector<std::string_view> operations;
};

// Keys containing ':' name scope permissions, not operations: no call ever matches them.
const std::vector<FacilityGrants> granted_operations = {
    {"app",
     {"version", "name", "identifier", "framework_version", "bundle_type", "supports_multiple_windows",
      "register_listener", "remove_listener"}},
    {"dialog", {"message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs",
     {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
      "read_text_file_lines_next", "stat", "write", "write_file", "scope:allow", "scope:deny"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"new", "create_default", "get", "items", "insert", "append", "prepend", "remove", "remove_at", "text",
      "set_text", "is_checked", "set_checked", "is_enabled", "set_enabled", "set_accelerator", "set_icon",
      "popup", "set_as_app_menu", "set_as_help_menu", "set_as_window_menu", "set_as_windows_menu"}},
    {"notification",
     {"show", "notify", "batch", "cancel", "get_active", "get_pending", "remove_active", "create_channel",
      "delete_channel", "list_channels", "register_action_types", "register_listener", "remove_listener",
      "permission_state", "check_permissions", "request_permission"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"exit", "restart"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"}},
    {"webview",
     {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
      "webview_size"}},
    {"window",
     {"get_all_windows", "create", "close", "show", "hide", "minimize", "maximize", "unmaximize",
      "internal_toggle_maximize", "set_focus", "set_size", "set_title", "set_decorations", "start_dragging",
      "request_user_attention", "title", "theme", "inner_position", "outer_position", "inner_size",
      "outer_size", "scale_factor", "cursor_position", "current_monitor", "primary_monitor",
      "available_monitors", "monitor_from_point", "is_always_on_top", "is_closable", "is_decorated",
      "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
      "is_minimized", "is_resizable", "is_visible", "activity_name", "scene_identifier"}},
};

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// can hold.
bool is_pattern_char(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_' || c == '*';
}

}  // namespace

// "canvas" is listed beside "canvas-*" because the second needs the dash and so does not cover the
// bare label.
std::vector<std::string> app_window_patterns() {
    return {"canvas", "canvas-*", "feedback-*", "main", "preview-*"};
}

CommandAuthority build_command_authority() {
    const Grant grant{true, app_window_patterns()};
    std::map<std::string, std::vector<Grant>, std::less<>> allowed;
    // "dialog" and "open" give the key "dialog.open". emplace keeps the first entry for a repeated
    // key, which loses nothing as the grants are identical.
    for (const auto& facility : granted_operations)
        for (auto operation : facility.operations)
            allowed.emplace(std::string(facility.facility) + "." + std::string(operation), std::vector{grant});
    return CommandAuthority(std::move(allowed));
}

std::vector<std::string> opener_allow_patterns() { return {"mailto:*", "tel:*", "http://*", "https://*"}; }

PatternScope file_access_global_scope() { return {}; }

AccessScopes build_access_scopes() {
    return AccessScopes{file_access_global_scope(), PatternScope{opener_allow_patterns(), {}}};
}

bool is_valid_window_pattern(std::string_view pattern) {
    // all_of is true for an empty range, so emptiness is tested separately. "preview-*" passes,
    // while "main window" fails on its space.
    return !pattern.empty() && std::all_of(pattern.begin(), pattern.end(), [](char c) {
        return is_pattern_char(static_cast<unsigned char>(c));
    });
}

}  // namespace kestrine
