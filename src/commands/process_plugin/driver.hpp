#pragma once
// What differs between the coding-agent tools, behind one interface: where the
// executable is, whether the user is signed in, how a run is started and resumed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace kestrine::process_plugin {

struct DriverStatus {
    std::string id;
    std::string display_name;
    bool installed = false;
    bool authenticated = false;  // false whenever not installed
    bool enabled = true;
    std::optional<std::string> binary_path;

    bool operator==(const DriverStatus&) const = default;
};

// Keys in field order; binary_path is null when absent.
void to_json(Json& json, const DriverStatus& status);

// Ends a tool's options: what follows is read as its operands, whatever it starts with.
inline constexpr const char* end_of_options = "--";

// Drivers hold no state: every answer reads the file system and the environment afresh.
class CodingAgentDriver {
public:
    virtual ~CodingAgentDriver() = default;

    virtual std::string id() const = 0;
    virtual std::string display_name() const = 0;
    virtual std::optional<std::filesystem::path> find_binary() const = 0;
    virtual bool is_authenticated() const = 0;
    // The run's arguments, without the executable; `session` only for resuming drivers.
    // A prompt may come from agent output: it never reaches the tool as an option.
    virtual std::vector<std::string> build_run_args(const std::string& prompt, const std::string& cwd,
                                                    const std::optional<std::string>& session) const = 0;
    virtual bool supports_session_resume() const = 0;
    // 0 means the wait for the tool's exit has no limit.
    virtual std::uint64_t default_timeout_secs() const { return 0; }
    virtual std::optional<std::string> extract_session_id_from_stdout(const std::string& stdout_text) const;
    virtual std::optional<std::string> read_latest_session_id() const;

    // The conversation id to remember after a run: the one printed, else the tool's latest.
    std::optional<std::string> resolve_session_id(const std::string& stdout_text) const;
    DriverStatus status() const;
};

}  // namespace kestrine::process_plugin
