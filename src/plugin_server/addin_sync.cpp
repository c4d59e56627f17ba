/*
 * Brings the shipped add-ins into the plug-in root, one folder at a time, and leaves out those
 * whose disable marker is present there. A failed copy is logged and the loop goes on, so callers
 * get no error back.
 */
#include "plugin_server/addin_sync.hpp"

#include <system_error>

#include "platform/text.hpp"
#include "plugin_server/addin_folders.hpp"

namespace kestrine::setup {

namespace fs = std::filesystem;

void sync_office_plugins(Application& app, const fs::path& plugin_root) {
    sync_office_plugins_from(plugin_server::shipped_addins_dir(app.paths()), plugin_root,
                             plugin_server::write_to_stderr);
}

void sync_office_plugins_from(const fs::path& shipped, const fs::path& plugin_root,
                              const plugin_server::LogLine& log) {
    for (const auto& addin : plugin_server::shipped_addins) {
        const std::string name(addin.folder);
        const fs::path target = plugin_root / addin.folder;
        std::error_code error;
        // Tested in the target before anything is copied: with word/manifest.xml.disabled in the
        // plug-in root, the word folder stays untouched. If the test itself fails, it counts as no
        // marker and the copy is tried.
        if (fs::exists(target / addin.disable_marker, error)) continue;
        auto copied = plugin_server::copy_addin_folder(shipped / addin.folder, target);
        if (copied) log("[PluginServer] Add-in " + name + " copied to " + quoted_form(target.string()));
        else log("[PluginServer] Add-in " + name + " not copied: " + copied.error());
    }
}

}  // namespace kestrine::setup
