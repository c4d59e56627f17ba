#pragma once
// Claude Code: resumes a conversation by the id it prints at the end of a run.

#include "commands/process_plugin/driver.hpp"

namespace kestrine::process_plugin::drivers {

class ClaudeCodeDriver final : public CodingAgentDriver {
public:
    std::string id() const override { return "claude"; }
    std::string display_name() const override { return "Claude Code"; }
    std::optional<std::filesystem::path> find_binary() const override;
    bool is_authenticated() const override;
    std::vector<std::string> build_run_args(const std::string& prompt, const std::string& cwd,
                                            const std::optional<std::string>& session) const override;
    bool supports_session_resume() const override { return true; }
    // The last line reading "Session ID: <id>" or "session: <id>".
    std::optional<std::string> extract_session_id_from_stdout(const std::string& stdout_text) const override;
};

}  // namespace kestrine::process_plugin::drivers
