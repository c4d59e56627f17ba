#pragma once
// Short-lived child processes with captured output: each child runs in its own
// process group with default signal handling and only the descriptors it is
// given, and a deadline ends the whole group.

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kestrine::process {

using Clock = std::chrono::steady_clock;

// Writing to a pipe whose reader is gone then fails with EPIPE instead of
// ending the host. Called once at start-up.
void ignore_sigpipe();

// The host's environment as "NAME=value" entries.
std::vector<std::string> current_environment();

// The system's description of an error number: "No such file or directory (os error 2)".
std::string system_error_text(int error_number);

struct ChildSpec {
    std::string program;                   // looked up on the host's search path
    std::vector<std::string> args;         // after the program name
    std::string working_dir;               // empty: the host's own
    std::vector<std::string> environment;  // the child's whole environment
    std::optional<std::string> input;      // written to a piped standard input; none: the null device
    Clock::time_point deadline = Clock::time_point::max();
    // Bytes kept of each output stream; later bytes are still read, so the
    // child is never stalled, but dropped.
    std::size_t keep_limit = std::numeric_limits<std::size_t>::max();
};

struct ExitStatus {
    bool signaled = false;
    int code = 0;  // the exit code, or the signal number when signaled
    bool core_dumped = false;

    bool success() const { return !signaled && code == 0; }
    // "exit status: 1", or "signal: 9 (SIGKILL)" with " (core dumped)" when one was written.
    std::string text() const;
};

struct ChildOutput {
    ExitStatus status;
    std::string out;
    std::string err;
    bool out_cut = false;  // more than keep_limit bytes were written
    bool err_cut = false;
};

struct ChildFailure {
    enum class Kind { start, write, read, wait, timed_out };
    Kind kind;
    int error_number = 0;  // errno; 0 for a time-out
};

struct ChildRun {
    std::optional<ChildFailure> failure;  // when set, `output` is empty
    ChildOutput output;
};

// Starts the child, feeds its input, reads both outputs and waits for its exit,
// all together, until it has finished or its deadline has passed; then its
// process group is sent SIGKILL. A text holding a NUL byte fails to start with EINVAL.
ChildRun run_child(const ChildSpec& spec);
// The same for several children at once, served together on the calling thread;
// results in the order of `specs`.
std::vector<ChildRun> run_children(const std::vector<ChildSpec>& specs);

}  // namespace kestrine::process
