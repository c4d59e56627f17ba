#pragma once
// The four coding-agent drivers held together: runs a tool in a folder and
// remembers, per caller session, which tool conversation to resume.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/process_plugin/agent_process.hpp"
#include "commands/process_plugin/driver.hpp"
#include "commands/process_plugin/session.hpp"
#include "platform/json.hpp"
#include "platform/result.hpp"

namespace kestrine::process_plugin {

// Output past this is read and dropped; the result then says so.
constexpr std::size_t run_output_cap = 16 * 1024 * 1024;

struct RunResult {
    std::optional<int> exit_code;  // none when the child was ended by a signal
    std::string output;
    bool output_truncated = false;
    std::optional<std::string> session_id;
    bool success = false;
};

// "output_truncated" appears only when the output was cut.
void to_json(Json& json, const RunResult& result);

class ProcessPluginManager {
public:
    // Registers agy, claude, codex and cursor.
    ProcessPluginManager();
    ProcessPluginManager(const ProcessPluginManager&) = delete;
    ProcessPluginManager& operator=(const ProcessPluginManager&) = delete;

    // Replaces any driver registered under the same id.
    void register_driver(std::unique_ptr<CodingAgentDriver> driver);
    // Sorted by id.
    std::vector<DriverStatus> list_drivers() const;
    Json get_session_status(const std::string& driver_id, const std::string& session) const;
    Result<RunResult> execute(const std::string& driver_id, const std::string& session, const std::string& prompt,
                              const std::string& cwd);
    SessionStore& sessions() { return sessions_; }
    // Ends every run under way and refuses new ones: for the application's exit.
    void end_all_runs();

private:
    std::string registered_ids() const;

    std::unordered_map<std::string, std::unique_ptr<CodingAgentDriver>> drivers_;
    SessionStore sessions_;
    RunningGroups running_;
};

// The managed state item: one manager shared by every call, itself unlocked.
struct ProcessPluginState {
    std::shared_ptr<ProcessPluginManager> manager = std::make_shared<ProcessPluginManager>();
};

}  // namespace kestrine::process_plugin
