// `project_git_status` on a generated repository of 20,000 files (2,000
// modified, 500 untracked, then all 20,000 modified) against the critical path
// of the Git runs the command makes, from a shell script: the root, then the
// status, then its three line-count queries and the attribute query at the same
// time (as the command runs them), then the remotes. Also printed: the same runs
// one after another, and plain `git status --porcelain=v1 -z`.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/dispatcher.hpp"
#include "commands/git/git_commands.hpp"
#include "platform/headless/headless_app.hpp"
#include "platform/process/child_process.hpp"

using namespace kestrine;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int tracked_files = 20'000;
constexpr int modified_files = 2'000;
constexpr int untracked_files = 500;
constexpr int files_per_folder = 100;
constexpr int rounds = 5;

void run_shell(const std::string& script) {
    if (std::system(script.c_str()) != 0) throw std::runtime_error("failed: " + script);
}

std::string tracked_name(int i) {
    return "src/d" + std::to_string(i / files_per_folder) + "/f" + std::to_string(i) + ".txt";
}

void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

std::string lines(int i, int count) {
    std::string text;
    for (int k = 0; k < count; ++k) text += "line " + std::to_string(k) + " of file " + std::to_string(i) + "\n";
    return text;
}

// Every `step`-th tracked file gets three more lines.
void modify_tracked(const fs::path& repo, int step) {
    for (int i = 0; i < tracked_files; i += step) write(repo / tracked_name(i), lines(i, 23));
}

// The repository, and the NUL-separated list of its untracked paths for the attribute query.
void generate(const fs::path& repo) {
    for (int i = 0; i < tracked_files; ++i) write(repo / tracked_name(i), lines(i, 20));
    run_shell("cd " + repo.string() + " && git init -q -b main && git add -A && "
              "git -c user.name=bench -c user.email=bench@example.com commit -q -m generated");
    modify_tracked(repo, tracked_files / modified_files);
    std::string untracked;
    for (int i = 0; i < untracked_files; ++i) {
        std::string name = "new/n" + std::to_string(i) + ".txt";
        write(repo / name, lines(i, 10));
        untracked += name + '\0';
    }
    std::ofstream(repo.parent_path() / "untracked.list", std::ios::binary) << untracked;
}

const std::string git = "git --no-pager --literal-pathspecs -c core.quotepath=false -c color.ui=false";
const std::string numstat = git + " -c diff.autoRefreshIndex=false diff --numstat -z --no-ext-diff --no-textconv --find-renames";

// The Git runs of one status call with the runner's options and environment; `together`
// starts the line-count and attribute queries at once and waits for all of them.
std::string status_runs_script(const fs::path& repo, bool together) {
    std::string join = together ? " & " : " && ";
    std::string queries = numstat + " --cached --" + join + numstat + " --" + join + numstat + " HEAD --" + join +
                          git + " check-attr -z --stdin diff < ../untracked.list";
    if (together) queries = "{ " + queries + " & wait; }";
    return "cd " + repo.string() +
           " && export LC_ALL=C GIT_OPTIONAL_LOCKS=0 GIT_TERMINAL_PROMPT=0 GIT_ASKPASS= SSH_ASKPASS= "
           "SSH_ASKPASS_REQUIRE=never GCM_INTERACTIVE=Never GIT_ALLOW_PROTOCOL=file:git:ssh:http:https"
           " && for i in $(seq " + std::to_string(rounds) + "); do " +
           git + " rev-parse --show-toplevel && " +
           git + " status --porcelain=v1 --branch --ahead-behind -z --untracked-files=all && " +
           queries + " && " + git + " remote; done > /dev/null";
}

std::string plain_script(const fs::path& repo) {
    return "cd " + repo.string() + " && for i in $(seq " + std::to_string(rounds) +
           "); do git status --porcelain=v1 -z; done > /dev/null";
}

double seconds_per_round(const std::string& script) {
    auto start = Clock::now();
    run_shell(script);
    return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

double through_command(headless::HeadlessApp& app, const fs::path& repo, std::size_t changed) {
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        auto status = app.call("main", "project_git_status", {{"cwd", repo.string()}}).get();
        if (!status) throw std::runtime_error(status.error());
        if (status.value()["entries"].size() != changed) throw std::runtime_error("short status");
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

// Times the three ways on the repository as it stands and prints them with their ratios.
void measure(headless::HeadlessApp& app, const fs::path& repo, int modified) {
    run_shell(plain_script(repo));  // warms the file cache and the index
    double plain = seconds_per_round(plain_script(repo));
    double sequential = seconds_per_round(status_runs_script(repo, false));
    double critical = seconds_per_round(status_runs_script(repo, true));
    double command = through_command(app, repo, static_cast<std::size_t>(modified + untracked_files));
    std::printf("%d modified and %d untracked of %d files\n", modified, untracked_files, tracked_files);
    std::printf("  git status --porcelain=v1 -z:                  %8.1f ms\n", plain * 1000);
    std::printf("  the command's Git runs one after another:      %8.1f ms\n", sequential * 1000);
    std::printf("  the command's Git runs, queries at once:       %8.1f ms\n", critical * 1000);
    std::printf("  project_git_status:                            %8.1f ms\n", command * 1000);
    std::printf("  ratio (project_git_status / critical path of its Git runs): %.3f\n", command / critical);
    std::printf("  ratio (project_git_status / plain status):                  %.3f\n", command / plain);
}

}  // namespace

int main() {
    process::ignore_sigpipe();
    auto folder = fs::temp_directory_path() / ("kestrine-git-status-bench-" + std::to_string(::getpid()));
    auto repo = folder / "repo";
    fs::create_directories(repo);
    AppContext context;
    context.config.windows = {WindowOptions{.label = "main"}};
    AppHooks hooks;
    hooks.commands = [table = std::make_shared<CommandTable>(git_commands())](Application& a, CommandCall& c) {
        return table->dispatch(a, c);
    };
    headless::HeadlessApp app(context, std::move(hooks), AppPaths{});
    int status = 0;
    try {
        if (auto started = app.start(); !started) throw std::runtime_error(started.error());
        generate(repo);
        measure(app, repo, modified_files);
        modify_tracked(repo, 1);
        measure(app, repo, tracked_files);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "[Kestrine] git status bench failed: %s\n", failure.what());
        status = 1;
    }
    app.stop();
    fs::remove_all(folder);
    return status;
}
