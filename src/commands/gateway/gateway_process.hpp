#pragma once
// One gateway child process: started in a process group of its own, reached
// only through a pidfd, and collected by exactly one reaper.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"
#include "platform/result.hpp"

namespace kestrine::gateway {

struct LaunchCommand {
    std::filesystem::path program;
    std::vector<std::string> arguments;    // after the program name
    std::vector<std::string> environment;  // the whole environment, "NAME=value"
    std::filesystem::path working_dir;
};

struct ExitOutcome {
    enum class Kind { Exited, Signalled, WaitFailed };
    Kind kind;
    int value;  // the exit code, the signal number or the wait's error number

    bool clean_exit() const { return kind == Kind::Exited && value == 0; }
    std::string describe() const;
};

struct SpawnedGateway;

class GatewayProcess {
public:
    // Standard output and standard error become pipes, standard input is the
    // host's. The child dies with the host: it is sent SIGTERM (which the
    // gateway's launcher passes on to its own child) when the host ends.
    static Result<SpawnedGateway> spawn(const LaunchCommand& command);

    GatewayProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;

    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

    // SIGKILL to the process and everything left in its group; nothing once it was collected.
    void kill_group();
    // Blocks until the process has ended, without collecting its status.
    void wait_until_ended() const;
    // Blocks until the process has ended, clears its group and collects its status.
    // Only the process's monitor calls this.
    ExitOutcome wait_and_collect();

private:
    const pid_t pid_;
    const UniqueFd pidfd_;
    std::mutex collect_mutex_;
    bool collected_ = false;  // the process id may belong to another process from then on
};

struct SpawnedGateway {
    std::shared_ptr<GatewayProcess> process;
    UniqueFd stdout_pipe;
    UniqueFd stderr_pipe;
};

}  // namespace kestrine::gateway
