// What Git is actually run with, seen from a `git` wrapper first on the search
// path: the argument lists and environment of each command, the time-outs,
// and the statistics queries running at once.

#include <gtest/gtest.h>

#include <algorithm>

#include "git_fixture.hpp"

using namespace kestrine;
using namespace kestrine::test_support;
using namespace std::chrono_literals;

namespace {

using Args = std::vector<std::string>;

// These six arguments come before the command's own in each logged run; the environment test
// checks them and then compares the rest separately.
const Args global_options{"--no-pager", "--literal-pathspecs", "-c", "core.quotepath=false", "-c", "color.ui=false"};
const std::string network_ssh = "ssh -oBatchMode=yes -oStrictHostKeyChecking=yes";

// "--numstat" is at index 3, after "-c", its setting and "diff". comparable() recognises the
// queries by that position, so the two must change together.
const Args numstat_prefix{"-c", "diff.autoRefreshIndex=false", "diff", "--numstat", "-z", "--no-ext-diff",
                          "--no-textconv", "--find-renames"};

// The extra arguments go before the closing "--", so that in numstat({"HEAD"}) Git reads HEAD as a
// revision and not as a path.
Args numstat(const Args& extra) {
    Args args = numstat_prefix;
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--");
    return args;
}

// The runs of one status call of a repository with one remote "origin".
std::vector<Args> status_runs(bool with_statistics) {
    std::vector<Args> runs{{"rev-parse", "--show-toplevel"},
                           {"status", "--porcelain=v1", "--branch", "--ahead-behind", "-z", "--untracked-files=all"}};
    if (with_statistics) {
        // The three comparisons are index against HEAD, work tree against index, and work tree
        // against HEAD. They supply the staged, unstaged and overall counts.
        runs.push_back(numstat({"--cached"}));
        runs.push_back(numstat({}));
        runs.push_back(numstat({"HEAD"}));
        runs.push_back({"check-attr", "-z", "--stdin", "diff"});
    }
    runs.insert(runs.end(), {{"remote"},
                             {"remote", "get-url", "--all", "--", "origin"},
                             {"remote", "get-url", "--all", "--push", "--", "origin"}});
    return runs;
}

// The statistics queries start together, so their order among themselves is free.
std::vector<Args> comparable(std::vector<Args> runs) {
    auto statistics = [](const Args& args) {
        // The size checks come first because short runs such as {"remote"} have no fourth
        // argument.
        return (args.size() > 3 && args[3] == "--numstat") || (!args.empty() && args[0] == "check-attr");
    };
    // Sorts just the first unbroken block of statistics queries and leaves the other runs where
    // they are, so their order is still tested. With no such query both iterators are at the end
    // and nothing changes.
    auto first = std::find_if(runs.begin(), runs.end(), statistics);
    auto last = std::find_if_not(first, runs.end(), statistics);
    std::sort(first, last);
    return runs;
}

class GitWrapperTest : public GitCommandsTest {
protected:
    // A repository with a commit on "main", pushed to a bare "origin", with a
    // modified and an untracked file.
    void SetUp() override {
        GitCommandsTest::SetUp();
        bare.git("init -q --bare -b main");
        repo.write("a.txt", "a\n");
        repo.commit_all("first");
        repo.git("remote add origin " + quote(bare.path()) + " && git push -q -u origin main 2>/dev/null");
        // Changed after the push, so a.txt has one unstaged added line. With the one line of
        // new.txt the expected total is 2.
        repo.write("a.txt", "a\nb\n");
        repo.write("new.txt", "n\n");
    }

    std::vector<Args> own_args(const std::vector<LoggedRun>& runs, std::size_t from = 0) const {
        std::vector<Args> args;
        // Starts at `from`, so a caller can skip runs logged earlier.
        for (std::size_t i = from; i < runs.size(); ++i) args.push_back(runs[i].own_args());
        return args;
    }

    // The pids of the runs whose arguments hold `argument`.
    std::vector<int> pids_with(const GitWrapper& wrapper, const std::string& argument) const {
        std::vector<int> pids;
        for (const auto& run : wrapper.runs())
            if (run.has(argument)) pids.push_back(run.pid);
        return pids;
    }

    Repo repo, bare{Repo::Start::empty_folder};
};

TEST_F(GitWrapperTest, ArgumentsAndEnvironmentOfStatusStageCommitAndPush) {
    // Created after SetUp() has finished, so the Git commands that prepared the repository are not
    // in the log.
    GitWrapper wrapper;
    // These three point at paths that don't exist; a command that inherited them could not work on
    // the repository.
    EnvironmentOverride git_dir("GIT_DIR", "/nonexistent/.git");
    EnvironmentOverride work_tree("GIT_WORK_TREE", "/nonexistent");
    EnvironmentOverride index("GIT_INDEX_FILE", "/nonexistent/index");
    EnvironmentOverride ssh("GIT_SSH_COMMAND", "inherited-ssh");
    EnvironmentOverride askpass("GIT_ASKPASS", "/usr/bin/askpass");
    EnvironmentOverride locale("LC_ALL", "en_US.UTF-8");

    value_of("project_git_status", {{"cwd", repo.path()}});
    // The log keeps growing, so its length after a call marks where the next call's runs begin.
    std::size_t after_status = wrapper.runs().size();
    value_of("project_git_change", {{"cwd", repo.path()}, {"action", "stage"}, {"path", "a.txt"}});
    std::size_t after_stage = wrapper.runs().size();
    value_of("project_git_change", {{"cwd", repo.path()}, {"action", "commit"}, {"message", "  second\n"}});
    std::size_t after_commit = wrapper.runs().size();
    value_of("project_git_push", {{"cwd", repo.path()}, {"remote", "origin"}, {"branch", "main"}});
    auto runs = wrapper.runs();

    // Takes the half-open range [from, to) of the log. The runs between two marks belong to one
    // call.
    auto slice = [&](std::size_t from, std::size_t to) {
        auto all = own_args(runs);
        return comparable(std::vector<Args>(all.begin() + from, all.begin() + to));
    };
    EXPECT_EQ(slice(0, after_status), comparable(status_runs(true)));

    // Staging finds the root, then goes through a full status, which asks for the root again, and
    // checks that HEAD exists before it adds the file.
    std::vector<Args> stage{{"rev-parse", "--show-toplevel"}};
    for (auto& args : status_runs(true)) stage.push_back(args);
    stage.insert(stage.end(), {{"rev-parse", "--verify", "HEAD"}, {"add", "--", "a.txt"}});
    EXPECT_EQ(slice(after_status, after_stage), comparable(stage));

    // The message was passed as "  second\n" and reaches Git without the surrounding blanks.
    // Unlike staging, a commit runs no status first.
    EXPECT_EQ(slice(after_stage, after_commit),
              (std::vector<Args>{{"rev-parse", "--show-toplevel"}, {"commit", "-m", "second"}}));

    // The push itself comes last, after the remote, the branch names and HEAD have been checked.
    // Its options override settings that could widen it, such as a mirror remote or followed tags,
    // and the full refspec names the one branch to update.
    EXPECT_EQ(slice(after_commit, runs.size()),
              (std::vector<Args>{{"rev-parse", "--show-toplevel"},
                                 {"check-ref-format", "refs/remotes/origin/validation"},
                                 {"remote"},
                                 {"config", "--get-all", "remotes.origin"},
                                 {"check-ref-format", "refs/heads/main"},
                                 {"symbolic-ref", "--quiet", "HEAD"},
                                 {"rev-parse", "--verify", "HEAD^{commit}"},
                                 {"remote", "get-url", "--all", "--push", "--", "origin"},
                                 {"-c", "remote.origin.mirror=false", "-c", "credential.interactive=false", "push",
                                  "--porcelain", "--set-upstream", "--no-force", "--no-follow-tags",
                                  "--recurse-submodules=no", "--", "origin", "HEAD:refs/heads/main"}}));

    // These values must replace inherited ones: LC_ALL was set to en_US.UTF-8 above and has to
    // arrive as C, which keeps Git's messages in the English that the host compares with.
    const std::map<std::string, std::string> fixed{
        {"LC_ALL", "C"},           {"GIT_OPTIONAL_LOCKS", "0"},     {"GIT_TERMINAL_PROMPT", "0"},
        {"GIT_ASKPASS", ""},       {"SSH_ASKPASS", ""},             {"SSH_ASKPASS_REQUIRE", "never"},
        {"GCM_INTERACTIVE", "Never"}, {"GIT_ALLOW_PROTOCOL", "file:git:ssh:http:https"},
    };
    for (const auto& run : runs) {
        // Guards the range below, which reads the first six arguments.
        ASSERT_GE(run.args.size(), 6u);
        EXPECT_EQ(Args(run.args.begin(), run.args.begin() + 6), global_options);
        for (const auto& [name, value] : fixed) EXPECT_EQ(run.environment.at(name), value) << name;
        for (auto removed : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"}) EXPECT_EQ(run.environment.count(removed), 0u);
        bool push = run.has("push");
        // The strict ssh command is for the push alone. Local commands keep what the user had set,
        // so replacing it everywhere would fail here.
        EXPECT_EQ(run.environment.at("GIT_SSH_COMMAND"), push ? network_ssh : "inherited-ssh");
    }
}

TEST_F(GitWrapperTest, OnlyGitsOwnErrorStreamSaysTheFolderIsInNoRepository) {
    struct Case {
        std::string answer;  // what the root query prints before failing
        std::optional<std::string> error;
    };
    // The match needs the error stream and the exact lower-case wording. The same text on standard
    // output, or with a capital N, is passed on as an ordinary error.
    const Case cases[] = {
        {"echo 'fatal: not a git repository (or any parent)' >&2", std::nullopt},
        {"echo 'fatal: not a git repository'", "fatal: not a git repository"},
        {"echo 'fatal: Not a Git repository' >&2", "fatal: Not a Git repository"},
    };
    for (const auto& c : cases) {
        // The blanks around $* let the pattern match a whole argument even when it is the last, as
        // --show-toplevel is. Exit code 128 is the one Git uses for fatal errors.
        GitWrapper wrapper(R"(case " $* " in *" --show-toplevel "*) )" + c.answer + "; exit 128;; esac");
        auto outcome = call("project_git_status", {{"cwd", repo.path()}});
        if (!c.error) {
            ASSERT_TRUE(outcome) << outcome.error();
            EXPECT_EQ(outcome.value()["root"], nullptr);
        } else {
            // A call that succeeds has no error to read, so a marker text stands in and the
            // comparison fails with a clear message.
            EXPECT_EQ(outcome ? "<succeeded>" : outcome.error(), *c.error);
        }
    }
}

TEST_F(GitWrapperTest, TheFourStatisticsQueriesRunAtTheSameTime) {
    // Half a second keeps the queries alive long enough to overlap. Run one after another, a later
    // start would be logged after an earlier end.
    GitWrapper wrapper(R"(case " $* " in *" --numstat "*|*" check-attr "*) sleep 0.5;; esac)");
    auto result = value_of("project_git_status", {{"cwd", repo.path()}});
    EXPECT_EQ(result["stats"], line_stats(2, 0));

    std::vector<int> queries = pids_with(wrapper, "--numstat");
    for (int pid : pids_with(wrapper, "check-attr")) queries.push_back(pid);
    // Three line-count queries and one attribute query.
    ASSERT_EQ(queries.size(), 4u);
    auto order = wrapper.order();
    // A line that isn't in the log gives the log's length. A missing start therefore makes
    // last_start too large, and the final comparison fails.
    auto position = [&](const std::string& line) { return std::find(order.begin(), order.end(), line) - order.begin(); };
    long last_start = 0, first_end = static_cast<long>(order.size());
    for (int pid : queries) {
        last_start = std::max<long>(last_start, position("start " + std::to_string(pid)));
        first_end = std::min<long>(first_end, position("end " + std::to_string(pid)));
    }
    EXPECT_LT(last_start, first_end) << "every query started before any of them ended";
}

TEST_F(GitWrapperTest, SlowStatisticsLeaveTheirCountsNull) {
    use_limits(git::GitLimits{.statistics = 300ms});
    // The attribute query is not slowed, so untracked files can still be counted while the three
    // line-count queries run into their limit.
    GitWrapper wrapper(R"(case " $* " in *" --numstat "*) sleep 300 & wait;; esac)");
    auto result = value_of("project_git_status", {{"cwd", repo.path()}});
    auto modified = entry(result, "a.txt");
    // Zero is known without the query, because the status lists no staged change for this file.
    // The unstaged change does need the query, so it stays null.
    EXPECT_EQ(modified["staged_stats"], line_stats(0, 0));
    EXPECT_EQ(modified["unstaged_stats"], nullptr);
    EXPECT_EQ(modified["stats"], nullptr);
    EXPECT_EQ(entry(result, "new.txt")["unstaged_stats"], line_stats(1, 0));
    EXPECT_EQ(result["stats"], nullptr);
    auto queries = pids_with(wrapper, "--numstat");
    EXPECT_EQ(queries.size(), 3u);
    // The sleep runs in the background of the wrapper's shell, so this also checks that a
    // timed-out query leaves no child behind.
    for (int pid : queries) EXPECT_TRUE(process_group_gone(pid));
}

TEST_F(GitWrapperTest, OrdinaryAndNetworkRunsTimeOut) {
    use_limits(git::GitLimits{.ordinary = 300ms, .network = 300ms});
    // The blanks matter: " push " matches the push command but not the "--push" option of the
    // remote query, which has to answer before the push is reached.
    GitWrapper wrapper(R"(case " $* " in *" status "*|*" push "*) sleep 300 & wait;; esac)");
    EXPECT_EQ(error_of("project_git_status", {{"cwd", repo.path()}}), "Git command timed out");
    // Goes through the wrapper as well, but its arguments match neither pattern, so it isn't
    // slowed.
    repo.git("add -A && git commit -q -m second");
    EXPECT_EQ(error_of("project_git_push", {{"cwd", repo.path()}, {"remote", "origin"}, {"branch", "main"}}),
              "Git push failed: Git command timed out");
    auto slow = pids_with(wrapper, "status");
    for (int pid : pids_with(wrapper, "push")) slow.push_back(pid);
    // One status and one push. The failed status ends its call, and the push got as far as its
    // network step before it timed out.
    EXPECT_EQ(slow.size(), 2u);
    for (int pid : slow) EXPECT_TRUE(process_group_gone(pid));
}

}  // namespace
