// The child-process helper and the Git runner against real processes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <set>

#include "commands/git/git_runner.hpp"
#include "git_fixture.hpp"

using namespace kestrine;
using namespace kestrine::test_support;
using namespace std::chrono_literals;

namespace {

// Scripts run through "sh -c", so one child can chain several commands and expand "$$" to the
// shell's own pid. Fields not named here keep their defaults; a test that needs another value sets
// it on the returned spec.
process::ChildSpec shell_child(const std::string& script) {
    return process::ChildSpec{.program = "sh", .args = {"-c", script}, .environment = process::current_environment()};
}

class GitRunnerTest : public ::testing::Test {
protected:
    // Stays ahead of the runner: members are built in declaration order, and the runner's
    // constructor is handed this runtime.
    Runtime runtime{2};
    git::GitRunner git{git::GitLimits{}, runtime};
};

TEST(ChildProcess, StartsWithDefaultSignalsAndOnlyItsOwnDescriptors) {
    int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec
    ASSERT_GE(leaked, 0);
    // An ignored signal and a blocked signal both survive an exec. Setting one of each in this
    // process shows whether the helper resets them for the child.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_int;
    ::sigaction(SIGINT, &ignore, &old_int);
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);

    // The output order matters to the parsing below: the two signal masks, then the shell's open
    // descriptors one per line, then field 5 of its stat line (the process group), then its pid.
    auto run = process::run_child(shell_child(
        "grep -E '^Sig(Blk|Ign)' /proc/self/status; ls /proc/$$/fd; cut -d' ' -f5 /proc/$$/stat; echo $$"));

    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGINT, &old_int, nullptr);
    ::close(leaked);
    // The signal state is already restored here, since a failing ASSERT returns at once and would
    // leave later tests with SIGINT ignored.
    ASSERT_FALSE(run.failure);
    std::istringstream lines(run.output.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "SigBlk:\t0000000000000000");
    std::getline(lines, line);
    // The prefix is 8 characters long, so substr(8) is the hex mask. Signal n is bit n-1: 32 and
    // 33 are bits 31 and 32, together 0x180000000, while a leaked SIGINT (2) would show as 0x2.
    ASSERT_TRUE(line.starts_with("SigIgn:\t"));
    // glibc leaves its two internal signals (32 and 33) ignored in the child; no spawn attribute reaches them.
    EXPECT_EQ(std::stoull(line.substr(8), nullptr, 16) & ~0x180000000ull, 0u) << line;
    std::set<int> fds;
    std::vector<std::string> rest;
    for (; std::getline(lines, line);) rest.push_back(line);
    // The last two lines are the group and the pid; with fewer than two, the index rest.size() - 2
    // would wrap around.
    ASSERT_GE(rest.size(), 2u);
    for (std::size_t i = 0; i + 2 < rest.size(); ++i) fds.insert(std::stoi(rest[i]));
    EXPECT_EQ(fds.count(leaked), 0u);
    EXPECT_LE(*fds.rbegin(), 3) << "only the standard streams and the listing's own descriptor";
    EXPECT_EQ(std::stoi(rest[rest.size() - 2]), std::stoi(rest.back())) << "the child leads its own process group";
}

TEST(ChildProcess, KeepsOnlyTheLimitButReadsToTheEnd) {
    auto spec = shell_child("head -c 1000000 /dev/zero; echo done >&2");
    // The limit applies to what is kept, not to what is read. If reading stopped at 10 bytes with
    // the pipe still open, head would block on a full pipe and the echo after it would not run.
    spec.keep_limit = 10;
    auto run = process::run_child(spec);
    ASSERT_FALSE(run.failure);
    EXPECT_TRUE(run.output.status.success());
    EXPECT_EQ(run.output.out.size(), 10u);
    EXPECT_TRUE(run.output.out_cut);
    EXPECT_EQ(run.output.err, "done\n");
}

TEST(ChildProcess, SignalEndIsReported) {
    auto run = process::run_child(shell_child("kill -9 $$"));
    // Death by signal is a finished run with a status, not a failure to run the child.
    ASSERT_FALSE(run.failure);
    EXPECT_TRUE(run.output.status.signaled);
    EXPECT_EQ(run.output.status.text(), "signal: 9 (SIGKILL)");
}

TEST_F(GitRunnerTest, StartFailures) {
    Repo repo;
    struct Case {
        std::string cwd;
        std::vector<std::string> args;
        std::string error;
    };
    // The explicit lengths keep the embedded NULs: std::string("a\0b", 3) holds three characters,
    // where a plain literal would stop after "a". A NUL in the folder or in an argument is
    // reported as an invalid argument, not cut short.
    const Case cases[] = {
        {"/nonexistent-kestrine-folder", {"status"}, "Could not run Git: No such file or directory (os error 2)"},
        {repo.file(".git/HEAD").string(), {"status"}, "Could not run Git: Not a directory (os error 20)"},
        {repo.path(), {"status", std::string("a\0b", 3)}, "Could not run Git: Invalid argument (os error 22)"},
        {repo.path() + std::string("\0/x", 3), {"status"}, "Could not run Git: Invalid argument (os error 22)"},
    };
    for (const auto& c : cases) EXPECT_EQ(git.run_git(c.cwd, c.args).error(), c.error);

    // Comes after the loop so that the cases above use the ordinary search path. A program that
    // isn't found gives the same text as a missing folder.
    TempDir empty_path;
    EnvironmentOverride path("PATH", empty_path.path().string());
    EXPECT_EQ(git.run_git(repo.path(), {"status"}).error(), "Could not run Git: No such file or directory (os error 2)");
}

TEST_F(GitRunnerTest, InputReachesGitAndInheritedRepositoryVariablesDoNot) {
    Repo repo;
    Repo other;
    // If these variables reached Git, rev-parse would name the other repository.
    EnvironmentOverride git_dir("GIT_DIR", other.file(".git").string());
    EnvironmentOverride work_tree("GIT_WORK_TREE", other.path());
    auto top = git.run_git(repo.path(), {"rev-parse", "--show-toplevel"});
    ASSERT_TRUE(top);
    EXPECT_EQ(git::output_text(top.value()).value(), repo.path() + "\n");

    // With -z both sides are NUL-terminated. The input is 5 characters and a NUL; the answer is 6
    // + 5 + 12 = 23 bytes for path, attribute and value.
    auto attributes = git.run_git_command(
        git::GitRun{.cwd = repo.path(), .args = {"check-attr", "-z", "--stdin", "diff"}, .input = std::string("a.txt\0", 6)});
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes.value().out, std::string("a.txt\0diff\0unspecified\0", 23));
}

TEST_F(GitRunnerTest, InputThatGitLeavesUnreadIsABrokenPipe) {
    Repo repo;
    GitWrapper wrapper("exit 0");
    // 4 MiB is far more than a pipe holds, so the write can't complete before the wrapper exits.
    // The exit status is 0, yet the run counts as failed because its input was not taken.
    auto run = git.run_git_command(
        git::GitRun{.cwd = repo.path(), .args = {"check-attr", "--stdin", "diff"}, .input = std::string(4 << 20, 'a')});
    EXPECT_EQ(run.error(), "Could not run Git: Broken pipe (os error 32)");
}

TEST_F(GitRunnerTest, TimeOutEndsGitAndEverythingItStarted) {
    Repo repo;
    // The sleep is a child of the wrapper's shell, so ending just the shell would leave it
    // running; the group check below would then fail.
    GitWrapper wrapper("sleep 300 & wait");
    auto run = git.run_git_command(git::GitRun{.cwd = repo.path(), .args = {"status"}, .bound = 200ms});
    EXPECT_EQ(run.error(), "Git command timed out");
    auto runs = wrapper.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(process_group_gone(runs[0].pid));
}

}  // namespace
