#pragma once
// One shell on a pseudo-terminal, and the registry of at most 32 of them.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commands/terminal/guarded.hpp"
#include "commands/terminal/pseudo_terminal.hpp"
#include "commands/terminal/terminal_input.hpp"
#include "platform/page_sink.hpp"
#include "platform/result.hpp"

namespace kestrine::terminal {

inline constexpr std::size_t session_limit = 32;
inline constexpr std::string_view registry_unavailable = "Terminal registry unavailable";
inline constexpr std::string_view no_longer_running = "Terminal is no longer running";
// A shell that outlives its hang-up by this long is killed with its process group.
inline constexpr std::chrono::milliseconds hang_up_grace{1000};

struct TerminalRegistry;

class TerminalSession : public std::enable_shared_from_this<TerminalSession> {
public:
    TerminalSession(UniqueFd master, std::shared_ptr<TerminalInput> input, ProcessSignaller killer);
    // Dropping the last reference ends the shell.
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Drops queued input, hangs the shell up and releases the terminal; the
    // session's thread kills what is left after a grace. Never waits; any
    // number of times, from any thread.
    void stop();
    // Queues `data`; `done` runs once it is written (a cursor-position report
    // from the page then answers a pending request), failed or dropped.
    void write_input(std::string data, TerminalInput::Done done);
    Result<void> resize(TerminalSize size);

    void expect_cursor_report() { input_->cursor_report_pending.store(true); }
    bool cursor_report_pending() const { return input_->cursor_report_pending.load(); }
    // Answers a pending request with row 1, column 1, ahead of queued input.
    void release_startup_cursor();
    // True once the shell has ended, false when `deadline` came first.
    bool wait_ended(std::chrono::steady_clock::time_point deadline) { return input_->wait_shell_ended(deadline); }

    // Closes the session the way terminal_close does when its page goes away.
    void close_when_gone(const std::shared_ptr<PageSink>& page, std::weak_ptr<TerminalRegistry> registry,
                         std::string id);

private:
    Guarded<UniqueFd> master_;  // empty once stopped
    std::shared_ptr<TerminalInput> input_;
    Guarded<ProcessSignaller> killer_;
    std::optional<PageWatch> page_watch_;  // set once, before the session is shared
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
    // Empties the registry, then stops every session it held and waits, for a
    // bounded time, until their shells have ended; nothing when the registry is unusable.
    void close_all();

private:
    std::shared_ptr<TerminalRegistry> registry_;
};

// The session registered under `id` (exact match).
Result<std::shared_ptr<TerminalSession>> session(const TerminalState& state, const std::string& id);

// Takes the session under `id` out of the registry; nothing when none is registered.
Result<std::shared_ptr<TerminalSession>> remove_session(const TerminalState& state, const std::string& id);

// True when no session is registered (and the registry is usable).
bool is_empty(TerminalRegistry& registry);

// Takes `session` out when it is the one registered under `id` (identity, not
// the id alone: a later session under the same id stays); nothing otherwise.
std::shared_ptr<TerminalSession> remove_this_session(TerminalRegistry& registry, const std::string& id,
                                                     const std::shared_ptr<TerminalSession>& session);

}  // namespace kestrine::terminal
