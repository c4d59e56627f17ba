/*
 * Finds Cursor on the search path or else under `root_`, and starts it with the working folder as
 * its single argument.
 */
#include "commands/process_plugin/drivers/cursor.hpp"

#include "commands/process_plugin/tool_lookup.hpp"

namespace kestrine::process_plugin::drivers {

std::optional<std::filesystem::path> CursorDriver::find_binary() const {
    if (auto found = find_on_path("cursor")) return found;
    // `application_binary` has no leading slash, since joining an absolute path would discard
    // `root_`; the default root gives `/Applications/Cursor.app/...`.
    if (auto app = root_ / application_binary; path_exists(app)) return app;
    return std::nullopt;
}

bool CursorDriver::is_authenticated() const {
    return existing_in_home("Library/Application Support/Cursor").has_value();
}

std::vector<std::string> CursorDriver::build_run_args(const std::string&, const std::string& cwd,
                                                      const std::optional<std::string>&) const {
    // The same folder, written so that it cannot read as an option.
    if (cwd.starts_with('-')) return {"./" + cwd};
    return {cwd};
}

}  // namespace kestrine::process_plugin::drivers
