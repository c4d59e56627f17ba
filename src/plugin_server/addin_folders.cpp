/*
 * Works out where add-ins are installed and where the shipped ones lie, and copies one add-in
 * folder with everything below it.
 */
#include "plugin_server/addin_folders.hpp"

#include <system_error>

#include "platform/text.hpp"
#include "plugin_server/error_text.hpp"

namespace kestrine::plugin_server {

namespace fs = std::filesystem;

fs::path plugin_root(const AppPaths& paths) {
    return paths.app_data_dir.value_or(fs::path(".")) / "data" / "plugins";
}

fs::path shipped_addins_dir(const AppPaths& paths) { return paths.resource_dir / "plugins"; }

Result<void> copy_addin_folder(const fs::path& source, const fs::path& target) {
    std::error_code error;
    if (!fs::is_directory(source, error)) return fail("shipped add-in folder missing: " + quoted_form(source.string()));
    fs::create_directories(target, error);
    // Skipped when the target could not be created, so the first error is the one reported. The
    // copy merges: files found only in the target remain.
    if (!error) fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    if (error) return fail(error_text(error));
    return {};
}

}  // namespace kestrine::plugin_server
