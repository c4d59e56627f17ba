#pragma once
// One shell on a pseudo-terminal, and the registry of at most 32 of them.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commands/terminal/guarded.hpp"
#include "commands/terminal/pseudo_terminal.hpp"
#include "platform/result.hpp"

namespace kestrine::terminal {

inline constexpr std::size_t session_limit = 32;
inline constexpr std::string_view registry_unavailable = "Terminal registry unavailable";
inline constexpr std::string_view no_longer_running = "Terminal is no longer running";

class TerminalSession {
public:
    TerminalSession(UniqueFd master, UniqueFd writer, ProcessSignaller killer);
    // Dropping the last reference ends the shell.
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Hangs the shell up and releases the terminal; any number of times, from any thread.
    void stop();
    // Writes all of `data`; a cursor-position report from the page answers a pending request.
    Result<void> write_input(std::string_view data);
    Result<void> resize(TerminalSize size);

    // The shell asked where the cursor is; until the page answers, a stop answers for it.
    void expect_cursor_report() { startup_cursor_pending_.store(true); }
    bool cursor_report_pending() const { return startup_cursor_pending_.load(); }
    // Answers a pending request with row 1, column 1, unless the writer is busy.
    void release_startup_cursor();

private:
    Guarded<UniqueFd> master_;  // empty once stopped
    Guarded<UniqueFd> writer_;
    Guarded<ProcessSignaller> killer_;
    std::atomic<bool> startup_cursor_pending_{false};
};

using SessionMap = std::unordered_map<std::string, std::shared_ptr<TerminalSession>>;

struct TerminalRegistry {
    Guarded<SessionMap> sessions;
};

// The managed terminal registry. Dropping it closes every session.
class TerminalState {
public:
    TerminalState();
    ~TerminalState();
    TerminalState(TerminalState&&) noexcept = default;
    TerminalState& operator=(TerminalState&&) = delete;

    const std::shared_ptr<TerminalRegistry>& registry() const { return registry_; }
    // Empties the registry, then stops every session it held; nothing when the registry is unusable.
    void close_all();

private:
    std::shared_ptr<TerminalRegistry> registry_;
};

// The session registered under `id` (exact match).
Result<std::shared_ptr<TerminalSession>> session(const TerminalState& state, const std::string& id);

// Takes the session under `id` out of the registry; nothing when none is registered.
Result<std::shared_ptr<TerminalSession>> remove_session(const TerminalState& state, const std::string& id);

// Takes `session` out when it is the one registered under `id` (identity, not
// the id alone: a later session under the same id stays); nothing otherwise.
std::shared_ptr<TerminalSession> remove_this_session(TerminalRegistry& registry, const std::string& id,
                                                     const std::shared_ptr<TerminalSession>& session);

}  // namespace kestrine::terminal
