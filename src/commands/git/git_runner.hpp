#pragma once
// Every Git run of the host: fixed global options, a cleaned environment and a
// time-out that kills Git and whatever it started.

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/child_process.hpp"
#include "platform/result.hpp"
#include "platform/runtime.hpp"

namespace kestrine::git {

// Managed state: time limits of Git runs. Unregistered, the defaults apply.
struct GitLimits {
    std::chrono::milliseconds ordinary{60'000};
    std::chrono::milliseconds network{120'000};
    std::chrono::milliseconds statistics{3'000};  // each line-statistics query
};

struct GitOutput {
    process::ExitStatus status;
    std::string out;
    std::string err;
    bool out_cut = false;  // standard output was longer than the run's keep limit
};

struct GitRun {
    std::string cwd;
    std::vector<std::string> args;
    std::optional<std::string> input;  // standard input; none: the null device
    bool network = false;              // a longer limit, and SSH never prompts
    std::optional<std::chrono::milliseconds> bound;  // a caller's own, shorter limit
    std::size_t keep_limit = std::numeric_limits<std::size_t>::max();  // bytes kept of each output stream
};

class GitRunner {
public:
    GitRunner(GitLimits limits, Runtime& runtime) : limits_(limits), runtime_(runtime) {}

    Result<GitOutput> run_git_command(const GitRun& run) const;
    // An ordinary run with no input.
    Result<GitOutput> run_git(const std::string& cwd, std::vector<std::string> args) const;
    // Runs that go on at the same time; results in the order of `runs`.
    std::vector<Result<GitOutput>> run_git_together(const std::vector<GitRun>& runs) const;

    const GitLimits& limits() const { return limits_; }
    Runtime& runtime() const { return runtime_; }

private:
    process::ChildSpec child_spec(const GitRun& run, process::Clock::time_point start) const;

    GitLimits limits_;
    Runtime& runtime_;
};

// run_git, then output_text.
Result<std::string> run_git_text(const GitRunner& git, const std::string& cwd, std::vector<std::string> args);

// Standard output on success; on failure Git's trimmed standard error, else its
// trimmed standard output, else "Git command failed (...)".
Result<std::string> output_text(const GitOutput& output);

}  // namespace kestrine::git
