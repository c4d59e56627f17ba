#pragma once
// What a session shares with its thread: the shell's input, which the
// commands queue and the thread writes whenever the terminal takes more (so
// no caller ever waits on a shell that does not read), and the shell's end.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/unique_fd.hpp"

namespace kestrine::terminal {

class TerminalInput {
public:
    // Runs once: written in full, failed, or dropped by close().
    using Done = std::function<void(Result<void>)>;

    static Result<std::shared_ptr<TerminalInput>> create();
    explicit TerminalInput(UniqueFd wake) : wake_(std::move(wake)) {}

    // Queues `data` behind earlier input; a queue that is closed refuses it at once.
    void push(std::string data, Done done);
    // Written before queued input, even after close(): the host's own answers.
    void push_urgent(std::string_view bytes);
    // Drops queued input (each fails with "Terminal is no longer running") and refuses more.
    void close();
    bool closed() const;

    // The shell asked where the cursor is; until the page answers, a stop answers for it.
    std::atomic<bool> cursor_report_pending{false};

    // The session thread tells when the shell has ended; others may wait for it.
    void mark_shell_ended();
    bool wait_shell_ended(std::chrono::steady_clock::time_point deadline);

    // The session thread's side: readable when something changed.
    int wake_fd() const { return wake_.get(); }
    void clear_wake() const;
    bool wants_write() const;
    // Writes what the non-blocking terminal `fd` takes now.
    void write_some(int fd);
    // Makes the session thread look again; from any thread.
    void wake() const;

private:
    struct Pending {
        std::string data;
        Done done;
    };

    UniqueFd wake_;  // an eventfd
    mutable std::mutex mutex_;
    std::deque<Pending> queue_;
    std::size_t written_ = 0;  // of the front entry
    std::string urgent_;
    bool closed_ = false;
    bool shell_ended_ = false;
    std::condition_variable shell_ended_changed_;
};

}  // namespace kestrine::terminal
