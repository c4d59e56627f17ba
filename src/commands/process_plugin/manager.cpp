/*
 * Takes a tool call from lookup to remembered conversation: `execute` finds driver, executable and
 * folder, fetches the id to resume, starts the child, reads its output, waits for its exit and
 * records the id for the next call. A failure on the way returns early, and then no id is
 * recorded. Children start through `running_`, which is how `end_all_runs` reaches them. The
 * drivers sit in an unordered map, so `list_drivers` sorts its answer.
 */
#include "commands/process_plugin/manager.hpp"

#include <algorithm>
#include <cstdio>

#include "commands/process_plugin/drivers/agy.hpp"
#include "commands/process_plugin/drivers/claude.hpp"
#include "commands/process_plugin/drivers/codex.hpp"
#include "commands/process_plugin/drivers/cursor.hpp"
#include "commands/file/os_error.hpp"
#include "platform/text.hpp"

namespace kestrine::process_plugin {

void to_json(Json& json, const RunResult& result) {
    json = Json{
        {"exit_code", json_or_null(result.exit_code)},
        {"output", result.output},
        {"session_id", json_or_null(result.session_id)},
        {"success", result.success},
    };
    if (result.output_truncated) json["output_truncated"] = true;
}

namespace {

// The prompt is the user's own text and stays out of the log; its size is enough to follow a run.
void log_exec(const std::string& driver_id, const std::filesystem::path& binary,
              const std::vector<std::string>& args, const std::string& prompt) {
    std::string listed = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) listed += ", ";
        // The match is by value, so any argument equal to the prompt is masked: with the prompt
        // `--print`, both the option and the operand show as `<prompt: 7 bytes>`.
        bool is_prompt = !prompt.empty() && args[i] == prompt;
        listed += is_prompt ? "<prompt: " + std::to_string(prompt.size()) + " bytes>" : quoted_form(args[i]);
    }
    listed += "]";
    std::fprintf(stderr, "[ProcessPlugin] %s exec: %s args=%s\n", driver_id.c_str(),
                 quoted_form(binary.native()).c_str(), listed.c_str());
}

// A relative folder, the default "." among them, lies in the host's own working folder.
Result<std::string> working_folder(const std::string& cwd) {
    // With the host in `/work`, `.` gives `/work` itself rather than `/work/.`, `sub` gives
    // `/work/sub`, and `/tmp` is returned unchanged.
    if (std::filesystem::path(cwd).is_absolute()) return cwd;
    std::error_code error;
    auto host_folder = std::filesystem::current_path(error);
    if (error) return fail(file::os_error_text(error.value()));
    return (cwd == "." ? host_folder : host_folder / cwd).string();
}

}  // namespace

ProcessPluginManager::ProcessPluginManager() {
    register_driver(std::make_unique<drivers::AgyDriver>());
    register_driver(std::make_unique<drivers::ClaudeCodeDriver>());
    register_driver(std::make_unique<drivers::CodexDriver>());
    register_driver(std::make_unique<drivers::CursorDriver>());
}

// A replaced driver is destroyed at once and no lock guards the map, so registration must not
// overlap with `execute`, which keeps a reference to its driver throughout the run.
void ProcessPluginManager::register_driver(std::unique_ptr<CodingAgentDriver> driver) {
    auto id = driver->id();
    drivers_.insert_or_assign(std::move(id), std::move(driver));
}

std::vector<DriverStatus> ProcessPluginManager::list_drivers() const {
    std::vector<DriverStatus> statuses;
    for (const auto& [id, driver] : drivers_) statuses.push_back(driver->status());
    std::sort(statuses.begin(), statuses.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return statuses;
}

// A session without a record is answered with zero iterations and a null id, not with an error.
Json ProcessPluginManager::get_session_status(const std::string& driver_id, const std::string& session) const {
    if (auto status = sessions_.get_status(session, driver_id)) return *status;
    return Json{{"conv_id", nullptr}, {"driver_id", driver_id}, {"iterations", 0}};
}

std::string ProcessPluginManager::registered_ids() const {
    std::string joined;
    for (const auto& [id, driver] : drivers_) joined += (joined.empty() ? "" : ", ") + id;
    return joined;
}

Result<RunResult> ProcessPluginManager::execute(const std::string& driver_id, const std::string& session,
                                                const std::string& prompt, const std::string& cwd) {
    auto found = drivers_.find(driver_id);
    if (found == drivers_.end()) return fail("Unknown driver: '" + driver_id + "'. Available: " + registered_ids());
    const CodingAgentDriver& driver = *found->second;
    auto binary = driver.find_binary();
    if (!binary) return fail(driver.display_name() + " is not installed or not found in PATH");
    auto folder = working_folder(cwd);
    if (!folder) return fail("Failed to spawn " + driver.display_name() + ": " + folder.error());
    // Stays empty for a driver that cannot resume, whatever the store holds for it.
    std::optional<std::string> conv_id;
    if (driver.supports_session_resume()) conv_id = sessions_.get_conv_id(session, driver_id);
    auto args = driver.build_run_args(prompt, folder.value(), conv_id);
    // Has to come before the spawn, where `args` is moved away.
    log_exec(driver_id, *binary, args, prompt);

    auto child = AgentProcess::spawn(AgentCommand{*binary, std::move(args), folder.value()}, running_);
    if (!child) return fail("Failed to spawn " + driver.display_name() + ": " + child.error());
    // Output is read to its end before the wait, because a child blocked on a full pipe would
    // never exit. The time limit below therefore covers only the wait that follows.
    auto output = child.value().read_output(run_output_cap);
    const std::uint64_t timeout = driver.default_timeout_secs();
    // An error or a timeout returns from here, and dropping `child` then ends whatever is left of
    // its group.
    auto exit = KESTRINE_TRY(child.value().wait(std::chrono::seconds(timeout)));
    if (exit.timed_out)
        return fail(driver.display_name() + " timed out after " + std::to_string(timeout) + "s");

    // Reached for non-zero exit codes too, so a conversation whose run failed can still be
    // resumed.
    auto resolved = driver.resolve_session_id(output.text);
    sessions_.update_conv_id(session, driver_id, resolved, folder.value());
    // An empty `exit_code` does not equal 0, so a run ended by a signal does not count as a
    // success.
    return RunResult{
        .exit_code = exit.exit_code,
        .output = std::move(output.text),
        .output_truncated = output.truncated,
        .session_id = resolved,
        .success = exit.exit_code == 0,
    };
}

void ProcessPluginManager::end_all_runs() { running_.end_all(); }

}  // namespace kestrine::process_plugin
