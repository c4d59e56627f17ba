#pragma once
// OpenAI Codex CLI: every run starts a new conversation, limited to five minutes.

#include "commands/process_plugin/driver.hpp"

namespace kestrine::process_plugin::drivers {

class CodexDriver : public CodingAgentDriver {
public:
    std::string id() const override { return "codex"; }
    std::string display_name() const override { return "OpenAI Codex CLI"; }
    std::optional<std::filesystem::path> find_binary() const override;
    // Signed in by an OPENAI_API_KEY of any value, or by its configuration folder.
    bool is_authenticated() const override;
    std::vector<std::string> build_run_args(const std::string& prompt, const std::string& cwd,
                                            const std::optional<std::string>& session) const override;
    bool supports_session_resume() const override { return false; }
    std::uint64_t default_timeout_secs() const override { return 300; }
};

}  // namespace kestrine::process_plugin::drivers
