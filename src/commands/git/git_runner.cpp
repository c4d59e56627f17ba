/*
 * Turns a request into a child process description, runs one or several at once, and maps each
 * result to output or an error message. Single runs take the same path as batches, as a batch of
 * one. A nonzero exit is still a successful Result here; it becomes an error only in output_text,
 * so callers that use GitOutput directly must check its status.
 */
#include "commands/git/git_runner.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "commands/git/git_text.hpp"
#include "platform/text.hpp"

namespace kestrine::git {

namespace {

// They are placed before the subcommand, where Git expects global options. Each "-c" takes the
// element after it as its value, so the pairs must stay adjacent.
constexpr std::array<std::string_view, 6> global_options{
    "--no-pager", "--literal-pathspecs", "-c", "core.quotepath=false", "-c", "color.ui=false",
};

struct Variable {
    std::string_view name;
    std::string_view value;
};

// No prompt can reach a user, and the output is Git's English in a stable form.
constexpr std::array<Variable, 8> fixed_variables{{
    {"LC_ALL", "C"},
    {"GIT_OPTIONAL_LOCKS", "0"},
    {"GIT_TERMINAL_PROMPT", "0"},
    {"GIT_ASKPASS", ""},
    {"SSH_ASKPASS", ""},
    {"SSH_ASKPASS_REQUIRE", "never"},
    {"GCM_INTERACTIVE", "Never"},
    {"GIT_ALLOW_PROTOCOL", "file:git:ssh:http:https"},
}};

// Inherited, these would point Git at another repository than the folder's.
constexpr std::array<std::string_view, 7> repository_variables{
    "GIT_DIR",         "GIT_WORK_TREE",  "GIT_INDEX_FILE", "GIT_COMMON_DIR", "GIT_OBJECT_DIRECTORY",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_NAMESPACE",
};

// Added to network runs only; other runs keep an inherited GIT_SSH_COMMAND.
constexpr Variable network_ssh{"GIT_SSH_COMMAND", "ssh -oBatchMode=yes -oStrictHostKeyChecking=yes"};

// Drops inherited entries whose name is set here or would redirect the repository, then appends
// the fixed ones, so an inherited value cannot compete with a fixed one. An entry without "=" is
// compared whole, because substr accepts npos as a length.
std::vector<std::string> git_environment(bool network) {
    auto replaced = [network](std::string_view name) {
        auto same = [name](std::string_view other) { return other == name; };
        return std::any_of(fixed_variables.begin(), fixed_variables.end(), [&](const Variable& v) { return same(v.name); }) ||
               std::any_of(repository_variables.begin(), repository_variables.end(), same) ||
               (network && same(network_ssh.name));
    };
    std::vector<std::string> environment;
    for (auto& entry : process::current_environment())
        if (!replaced(std::string_view(entry).substr(0, entry.find('=')))) environment.push_back(std::move(entry));
    auto add = [&](const Variable& v) { environment.push_back(std::string(v.name) + "=" + std::string(v.value)); };
    for (const auto& variable : fixed_variables) add(variable);
    if (network) add(network_ssh);
    return environment;
}

Result<GitOutput> outcome_of(process::ChildRun run) {
    if (!run.failure) {
        auto& output = run.output;
        return GitOutput{output.status, std::move(output.out), std::move(output.err), output.out_cut};
    }
    if (run.failure->kind == process::ChildFailure::Kind::timed_out) return fail("Git command timed out");
    return fail("Could not run Git: " + process::system_error_text(run.failure->error_number));
}

}  // namespace

process::ChildSpec GitRunner::child_spec(const GitRun& run, process::Clock::time_point start) const {
    auto limit = run.network ? limits_.network : limits_.ordinary;
    // A bound can only shorten the limit: with the default limits, 3,000 ms replaces 60,000 ms,
    // while 200,000 ms on a network run leaves 120,000 ms.
    if (run.bound) limit = std::min(limit, *run.bound);
    process::ChildSpec spec{
        .program = "git",
        .working_dir = run.cwd,
        .environment = git_environment(run.network),
        .input = run.input,
        .deadline = start + limit,
        .keep_limit = run.keep_limit,
    };
    spec.args.assign(global_options.begin(), global_options.end());
    spec.args.insert(spec.args.end(), run.args.begin(), run.args.end());
    return spec;
}

Result<GitOutput> GitRunner::run_git_command(const GitRun& run) const {
    // front() relies on run_children giving one result for the one spec.
    return std::move(run_git_together({run}).front());
}

Result<GitOutput> GitRunner::run_git(const std::string& cwd, std::vector<std::string> args) const {
    return run_git_command(GitRun{.cwd = cwd, .args = std::move(args)});
}

std::vector<Result<GitOutput>> GitRunner::run_git_together(const std::vector<GitRun>& runs) const {
    // Every deadline is taken before the first Git starts.
    auto start = process::Clock::now();
    std::vector<process::ChildSpec> specs;
    specs.reserve(runs.size());
    for (const auto& run : runs) specs.push_back(child_spec(run, start));
    std::vector<Result<GitOutput>> outcomes;
    outcomes.reserve(runs.size());
    // A failed run fills only its own slot; the results of the others are still collected.
    for (auto& child : process::run_children(specs)) outcomes.push_back(outcome_of(std::move(child)));
    return outcomes;
}

Result<std::string> run_git_text(const GitRunner& git, const std::string& cwd, std::vector<std::string> args) {
    auto run = KESTRINE_TRY(git.run_git(cwd, std::move(args)));
    return output_text(run);
}

// Successful output is not trimmed, so the NUL separators and line feeds that parsers split on are
// kept.
Result<std::string> output_text(const GitOutput& output) {
    if (output.status.success()) return lossy_utf8(output.out);
    std::string err = trim_white_space(lossy_utf8(output.err));
    if (!err.empty()) return fail(std::move(err));
    std::string out = trim_white_space(lossy_utf8(output.out));
    if (!out.empty()) return fail(std::move(out));
    return fail("Git command failed (" + output.status.text() + ")");
}

}  // namespace kestrine::git
