#pragma once
// Cursor: opens the working folder; the prompt is not passed.

#include "commands/process_plugin/driver.hpp"

namespace kestrine::process_plugin::drivers {

class CursorDriver final : public CodingAgentDriver {
public:
    static constexpr const char* application_binary = "Applications/Cursor.app/Contents/MacOS/Cursor";

    // The folder the applications folder is looked up in; tests give one of their own.
    explicit CursorDriver(std::filesystem::path root = "/") : root_(std::move(root)) {}

    std::string id() const override { return "cursor"; }
    std::string display_name() const override { return "Cursor"; }
    std::optional<std::filesystem::path> find_binary() const override;
    bool is_authenticated() const override;
    std::vector<std::string> build_run_args(const std::string& prompt, const std::string& cwd,
                                            const std::optional<std::string>& session) const override;
    bool supports_session_resume() const override { return false; }
    std::uint64_t default_timeout_secs() const override { return 60; }

private:
    std::filesystem::path root_;
};

}  // namespace kestrine::process_plugin::drivers
