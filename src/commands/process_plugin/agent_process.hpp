#pragma once
// One coding-agent tool run as a child process: its own process group, default
// signal dispositions, no inherited descriptors, empty standard input, standard
// error discarded so that it can never stall the child, standard output read
// here. Dropping the run ends its whole group.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace kestrine::process_plugin {

// The process groups of the runs under way, so that the application can end
// them all when it exits; once ended, no new run starts.
class RunningGroups {
public:
    void end_all();

private:
    friend class AgentProcess;

    // Starts a child under the lock, so that an `end_all` at the same time cannot miss it.
    template <class Spawn>
    Result<pid_t> start(Spawn spawn) {
        std::lock_guard lock(mutex_);
        if (closed_) return fail("the application is exiting");
        auto started = spawn();
        if (started) groups_.insert(started.value());
        return started;
    }
    // Both are called before the group's leader is reaped, so its id cannot have been reused.
    void forget(pid_t group);
    void end(pid_t group);

    std::mutex mutex_;
    std::set<pid_t> groups_;
    bool closed_ = false;
};

struct AgentCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::string cwd;  // must be an existing absolute directory
};

struct CollectedOutput {
    std::string text;  // each line followed by "\n", invalid UTF-8 replaced by U+FFFD
    bool truncated = false;
};

struct ChildExit {
    bool timed_out = false;          // the group was then ended
    std::optional<int> exit_code;    // none when ended by a signal
};

class AgentProcess {
public:
    static Result<AgentProcess> spawn(const AgentCommand& command, RunningGroups& groups);

    AgentProcess(AgentProcess&& other) noexcept;
    AgentProcess& operator=(AgentProcess&&) = delete;
    AgentProcess(const AgentProcess&) = delete;
    ~AgentProcess();

    // Reads standard output to its end, keeping at most `cap` bytes of text.
    CollectedOutput read_output(std::size_t cap);
    // Waits for the child's exit, at most `timeout` unless it is zero.
    Result<ChildExit> wait(std::chrono::seconds timeout);

private:
    AgentProcess(pid_t pid, UniqueFd stdout_read, UniqueFd pidfd, RunningGroups& groups);
    Result<std::optional<int>> reap();
    void end_group();

    pid_t pid_;  // -1 once reaped
    UniqueFd stdout_;
    UniqueFd pidfd_;
    RunningGroups* groups_;
};

}  // namespace kestrine::process_plugin
