#pragma once
// The pseudo-terminal facility: a terminal pair of a given size, a program
// spawned on it as a new session leader, its size, its signals and its end.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace kestrine::terminal {

struct TerminalSize {
    std::uint16_t rows = 0;
    std::uint16_t cols = 0;
};

struct PtyPair {
    UniqueFd master;
    std::string slave_path;
};

struct PtyCommand {
    std::string program;
    std::vector<std::string> arguments;  // argument zero included
    std::vector<std::string> environment;
    std::string directory;
};

// Every descriptor it hands out is close-on-exec.
Result<PtyPair> open_pty(TerminalSize size);
Result<UniqueFd> duplicate(const UniqueFd& fd);
Result<void> set_pty_size(const UniqueFd& master, TerminalSize size);
// Reads and writes on the handle (and its duplicates) then never wait.
Result<void> set_nonblocking(const UniqueFd& fd);

// Signals one process through a pidfd, so a reused process id is never hit.
class ProcessSignaller {
public:
    ProcessSignaller() = default;
    explicit ProcessSignaller(UniqueFd pidfd) : pidfd_(std::move(pidfd)) {}
    // Errors (the process already gone) are ignored.
    void hang_up() const;

private:
    UniqueFd pidfd_;
};

// A spawned program, owned by whoever waits for it.
class ChildProcess {
public:
    ChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    ChildProcess(ChildProcess&&) noexcept = default;

    pid_t pid() const { return pid_; }
    // Readable once the program has ended.
    int pidfd() const { return pidfd_.get(); }
    Result<ProcessSignaller> signaller() const;
    // Errors (the process already gone) are ignored.
    void hang_up() const;
    // Blocks until the program ends: its exit status, 1 when a signal ended it,
    // nothing when waiting failed.
    std::optional<std::uint32_t> wait();
    // SIGKILL to the program's process group; only before it has been waited for.
    void kill_group() const;
    // Kills the program and waits for it.
    void terminate();

private:
    pid_t pid_;
    UniqueFd pidfd_;
};

// The program starts in `command.directory` with the slave side as its
// controlling terminal and standard streams, default signal dispositions, an
// empty signal mask and no other inherited descriptor.
Result<ChildProcess> spawn_on_pty(const PtyPair& pty, const PtyCommand& command);

}  // namespace kestrine::terminal
