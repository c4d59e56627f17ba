/*
 * Turns two application commands into calls on the shared `ProcessPluginManager`.
 * `process_plugin_call` checks the window, reads driver id, tool name and arguments, and
 * `call_tool` then branches to a run, a reset or one of two status answers. Listing the drivers
 * starts no run and needs only the manager. Errors travel back through `KESTRINE_TRY`, so a failed
 * step stops those after it. A run holds its thread until the tool has exited, which is why the
 * calls belong on blocking threads.
 */
#include "commands/process_plugin/process_plugin_commands.hpp"

#include "core/command_args.hpp"
#include "commands/process_plugin/manager.hpp"
#include "platform/nul_text.hpp"

namespace kestrine {

namespace {

using process_plugin::ProcessPluginManager;
using process_plugin::ProcessPluginState;

constexpr const char* main_window_only = "Coding agents are only available in the main window";

// The router already refuses untrusted origins; a body that starts tools with
// their checks off does not lean on that alone.
bool from_main_window(const CommandCall& call) {
    return call.origin.trusted() && call.origin.window_label == "main";
}

// Hands out its own share of the manager, which keeps it alive for the whole call.
Result<std::shared_ptr<ProcessPluginManager>> manager_of(Application& app) {
    auto* state = app.state().get<ProcessPluginState>();
    if (!state) return fail("coding-agent state is unavailable");
    return state->manager;
}

// A text under `key` of an object; anything else counts as absent.
std::optional<std::string> text_field(const Json& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Calls that name no session share `default`, and so continue one another's conversation with a
// driver that can resume.
std::string session_of(const Json& args) { return text_field(args, "corvane_session").value_or("default"); }

Result<Json> run_tool(ProcessPluginManager& manager, const std::string& driver_id, const Json& args) {
    // A prompt that is a number or null counts as missing; an empty text is present and goes on.
    auto prompt = text_field(args, "prompt");
    if (!prompt) return fail("Missing 'prompt' argument");
    auto cwd = text_field(args, "cwd").value_or(".");
    // Program arguments and folder names reach the system as NUL-terminated strings, so a NUL
    // inside would silently cut off the rest.
    KESTRINE_TRY(refuse_nul(*prompt));
    KESTRINE_TRY(refuse_nul(cwd));
    auto ran = KESTRINE_TRY(manager.execute(driver_id, session_of(args), *prompt, cwd));
    return Json(ran);
}

// This answer alone lists the record's keys in sorted order.
Result<Json> driver_status_tool(const ProcessPluginManager& manager, const std::string& driver_id) {
    // The keys are ordered by the detour through `nlohmann::json`, whose objects are sorted maps:
    // `authenticated` comes first, not `id`.
    for (const auto& status : manager.list_drivers())
        if (status.id == driver_id) return Json(nlohmann::json(Json(status)));
    return fail("Unknown driver: " + driver_id);
}

// `reset` and `status` work on the session store alone and do not look the driver up; `run` and
// `driver_status` refuse an unknown id.
Result<Json> call_tool(ProcessPluginManager& manager, const std::string& driver_id, const std::string& tool,
                       const Json& args) {
    if (tool == "run") return run_tool(manager, driver_id, args);
    if (tool == "reset") {
        manager.sessions().reset(session_of(args), driver_id);
        return Json{{"message", "Session reset"}, {"success", true}};
    }
    if (tool == "status") return manager.get_session_status(driver_id, session_of(args));
    if (tool == "driver_status") return driver_status_tool(manager, driver_id);
    return fail("Unknown tool: '" + tool + "'. Available: run, reset, status, driver_status");
}

Result<Json> process_plugin_call(Application& app, const CommandCall& call) {
    // Comes first, so a call from elsewhere is refused before its arguments are read or the
    // manager is fetched.
    if (!from_main_window(call)) return fail(main_window_only);
    auto driver_id = KESTRINE_TRY(arg_text(call, "driverId"));
    auto tool = KESTRINE_TRY(arg_text(call, "tool"));
    auto args = KESTRINE_TRY(arg_json(call, "args"));
    auto manager = KESTRINE_TRY(manager_of(app));
    return call_tool(*manager, driver_id, tool, args);
}

Result<Json> process_plugin_list_drivers(Application& app, const CommandCall&) {
    auto manager = KESTRINE_TRY(manager_of(app));
    return Json(manager->list_drivers());
}

}  // namespace

std::vector<CommandSpec> process_plugin_commands() {
    return {
        {"process_plugin_call", CommandThread::Blocking, process_plugin_call},
        {"process_plugin_list_drivers", CommandThread::Blocking, process_plugin_list_drivers},
    };
}

// Without registered state there are no runs to end, and the call does nothing.
void end_coding_agent_runs(Application& app) {
    if (auto* state = app.state().get<ProcessPluginState>()) state->manager->end_all_runs();
}

}  // namespace kestrine
