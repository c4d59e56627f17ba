#pragma once
// Antigravity CLI: resumes its most recent conversation, found among its own files.

#include "commands/process_plugin/driver.hpp"

namespace kestrine::process_plugin::drivers {

class AgyDriver final : public CodingAgentDriver {
public:
    std::string id() const override { return "agy"; }
    std::string display_name() const override { return "Antigravity CLI"; }
    std::optional<std::filesystem::path> find_binary() const override;
    // A known credential file, else any entry at all in its configuration folder.
    bool is_authenticated() const override;
    std::vector<std::string> build_run_args(const std::string& prompt, const std::string& cwd,
                                            const std::optional<std::string>& session) const override;
    bool supports_session_resume() const override { return true; }
    // The stem of the newest entry of its conversations folder.
    std::optional<std::string> read_latest_session_id() const override;

    // ~/.config/agy, when it exists.
    static std::optional<std::filesystem::path> find_config_dir();
};

}  // namespace kestrine::process_plugin::drivers
