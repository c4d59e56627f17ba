/*
 * Gathers the command specs of twelve features, puts them in the order of command_interface and
 * builds the table that calls are dispatched through. Each feature supplies its specs through a
 * function that takes no arguments, so adding a feature means adding its function to the list in
 * registered_commands. The order in which features are listed there matters only for commands that
 * command_interface does not name. application_commands builds the table once and hands out the
 * same one afterwards.
 */
#include "app/command_list.hpp"

#include <algorithm>

#include "commands/brand/brand.hpp"
#include "commands/browser_view/browser_view_commands.hpp"
#include "commands/chrome_extension/chrome_extension_commands.hpp"
#include "commands/file/file_commands.hpp"
#include "commands/gateway/gateway_commands.hpp"
#include "commands/git/git_commands.hpp"
#include "commands/gw_bridge/gw_bridge.hpp"
#include "commands/office_plugin/office_plugin_commands.hpp"
#include "commands/process_plugin/process_plugin_commands.hpp"
#include "commands/terminal/terminal_commands.hpp"
#include "commands/updater/updater_commands.hpp"
#include "commands/window/window_commands.hpp"

namespace kestrine {

// The position of a name is its sort key. The length is part of the type and is repeated in the
// header, so a new name means raising both. The header's extern declaration gives this constant
// external linkage, which a namespace-scope const would otherwise lack.
const std::array<std::string_view, 66> command_interface{
    "install_signed_app_update", "prepare_signed_app_update", "check_app_update", "gw_bridge_disconnect",
    "gw_bridge_send", "gw_bridge_connect", "process_plugin_call", "process_plugin_list_drivers",
    "chrome_extension_open_settings", "chrome_extension_path", "chrome_extension_status",
    "chrome_extension_uninstall", "chrome_extension_install", "ppt_plugin_status", "ppt_plugin_uninstall",
    "ppt_plugin_install", "word_plugin_status", "word_plugin_uninstall", "word_plugin_install",
    "excel_plugin_status", "excel_plugin_uninstall", "excel_plugin_install", "get_brand_config",
    "set_locale_pref", "splash_close", "app_relaunch", "restart_gateway", "stop_gateway", "start_gateway",
    "get_gateway_config", "gateway_readiness", "save_temp_image", "file_save_as", "file_reveal", "file_open",
    "browser_view_set_download_dir", "browser_view_close", "browser_view_forward", "browser_view_back",
    "browser_view_frames", "browser_view_cdp", "browser_view_eval", "browser_view_reload",
    "browser_view_navigate", "browser_view_set_visible", "browser_view_set_bounds", "browser_view_create",
    "terminal_close", "terminal_resize", "terminal_write", "terminal_create", "project_git_push",
    "project_git_configure", "project_git_change", "project_git_diff", "project_git_branch",
    "project_git_branches", "project_git_status", "dir_list", "file_stat", "file_read", "file_exists",
    "window_flash_frame", "window_close", "window_maximize", "window_minimize",
};

std::vector<CommandSpec> registered_commands() {
    std::vector<CommandSpec> commands;
    for (auto feature : {brand_commands, window_commands, gw_bridge_commands, terminal_commands, file_commands,
                          process_plugin_commands, gateway_commands, git_commands,
                          office_plugin_commands, chrome_extension_commands, browser_view_commands,
                          updater_commands})
        for (auto& spec : feature()) commands.push_back(spec);
    // Gives 0 for "install_signed_app_update" and 4 for "gw_bridge_send". A name that is not
    // listed gets 66, the end position, and so sorts after all listed ones.
    auto place = [](const CommandSpec& spec) {
        return std::find(command_interface.begin(), command_interface.end(), spec.name) - command_interface.begin();
    };
    // Stable, so commands with equal places, such as several unlisted ones, keep the order in
    // which they were gathered.
    std::stable_sort(commands.begin(), commands.end(),
                     [&](const CommandSpec& a, const CommandSpec& b) { return place(a) < place(b); });
    return commands;
}

const CommandTable& application_commands() {
    // Built on the first call, and the language makes that initialisation thread-safe. The
    // returned reference stays valid until static objects are destroyed at exit.
    static const CommandTable table(registered_commands());
    return table;
}

}  // namespace kestrine
