/*
 * Locates the `codex` tool, judges the sign-in by the environment or a home folder, and builds a
 * run from the prompt alone, leaving working folder and session out of the arguments.
 */
#include "commands/process_plugin/drivers/codex.hpp"

#include "commands/process_plugin/tool_lookup.hpp"

namespace kestrine::process_plugin::drivers {

std::optional<std::filesystem::path> CodexDriver::find_binary() const { return find_on_path("codex"); }

bool CodexDriver::is_authenticated() const {
    return unicode_env("OPENAI_API_KEY").has_value() || existing_in_home(".openai").has_value();
}

std::vector<std::string> CodexDriver::build_run_args(const std::string& prompt, const std::string&,
                                                     const std::optional<std::string>&) const {
    return {"--full-auto", "--quiet", end_of_options, prompt};
}

}  // namespace kestrine::process_plugin::drivers
