// The Git commands other than status, on real repositories: their main paths
// and every refusal, in the order the checks run.

#include <gtest/gtest.h>

#include "git_fixture.hpp"

using namespace kestrine;
using namespace kestrine::test_support;

namespace {

// A refused call and its error, which is compared as a whole and not by a part of it.
struct ErrorCase {
    Json args;
    std::string error;
};

// Adds helpers to the shared fixture, whose name differs from this one by a single letter.
class GitCommandTest : public GitCommandsTest {
protected:
    // The cases run in order, often on one repository, so a refusal must leave the repository as
    // it was for those that follow. A mismatch prints its arguments and the loop goes on.
    void expect_errors(const std::string& command, const std::vector<ErrorCase>& cases) {
        for (const auto& c : cases) EXPECT_EQ(error_of(command, c.args), c.error) << command << " " << c.args.dump();
    }
    // A repository with one commit on "main".
    void first_commit(const Repo& repo) const {
        repo.write("a.txt", "a\n");
        repo.commit_all("first");
    }
    // Removes line feeds from the end and nothing else: a status line such as " M a.txt" starts
    // with a space that has meaning.
    std::string trimmed(std::string text) const {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
};

TEST_F(GitCommandTest, OnlyTheMainWindowIsServed) {
    const std::string refused = "Git is only available in the main window";
    // The calls below are wrong in other ways too, with a relative directory and in places an
    // unknown action or a bad path. Getting this answer each time shows that the window is checked
    // before those.
    const std::pair<std::string, Json> calls[] = {
        {"project_git_status", {{"cwd", "relative"}}},
        {"project_git_branches", {{"cwd", "relative"}}},
        {"project_git_diff", {{"cwd", "relative"}, {"path", "../x"}, {"staged", false}}},
        {"project_git_change", {{"cwd", "relative"}, {"action", "nope"}}},
        {"project_git_branch", {{"cwd", "relative"}, {"action", "nope"}}},
        {"project_git_configure", {{"cwd", "relative"}, {"action", "nope"}}},
        {"project_git_push", {{"cwd", "relative"}, {"remote", "-x"}, {"branch", "-x"}}},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(error_of(name, args, "canvas"), refused) << name;
    // Reading the arguments comes even earlier: without "cwd" the error is about the key, not
    // about the window.
    EXPECT_EQ(error_of("project_git_status", Json::object(), "canvas"),
              "invalid args `cwd` for command `project_git_status`: command project_git_status missing required key cwd");
    // The window is the one the call came from, whatever the arguments say.
    EXPECT_EQ(error_of("project_git_status", {{"cwd", "relative"}, {"window_label", "main"}, {"label", "main"}}, "canvas"),
              refused);
}

TEST_F(GitCommandTest, BranchListing) {
    // The first commit goes from `source` to `bare`, and the clone inside `holder` then has remote
    // branches to list.
    Repo bare(Repo::Start::empty_folder), source, holder(Repo::Start::empty_folder);
    bare.git("init -q --bare -b main");
    first_commit(source);
    source.git("branch feature/x && git remote add origin " + quote(bare.path()) +
               " && git push -q origin main feature/x 2>/dev/null");
    // Cloning makes main track origin/main, and the extra command does the same for feature/x. Git
    // also creates the symbolic reference origin/HEAD in the clone.
    std::string clone = holder.path() + "/clone";
    shell("git clone -q " + quote(bare.path()) + " " + quote(clone) + " && cd " + quote(clone) +
          " && git branch -q --track feature/x origin/feature/x");

    auto listing = value_of("project_git_branches", {{"cwd", clone}});
    // Local branches come before remote ones, in name order within each group, and a remote branch
    // has a null upstream. origin/HEAD is left out, since it is a pointer and not a branch.
    EXPECT_EQ(listing, Json::parse(R"({"branches":[
        {"name":"feature/x","reference":"refs/heads/feature/x","remote":false,"current":false,"upstream":"origin/feature/x"},
        {"name":"main","reference":"refs/heads/main","remote":false,"current":true,"upstream":"origin/main"},
        {"name":"origin/feature/x","reference":"refs/remotes/origin/feature/x","remote":true,"current":false,"upstream":null},
        {"name":"origin/main","reference":"refs/remotes/origin/main","remote":true,"current":false,"upstream":null}],
        "head_branch":"main"})"));

    // With a detached HEAD there is no head branch, and no entry may be marked as current even
    // though main has the same commit.
    source.git("checkout -q --detach");
    auto detached = value_of("project_git_branches", {{"cwd", source.path()}});
    EXPECT_EQ(detached["head_branch"], nullptr);
    for (const auto& branch : detached["branches"]) EXPECT_FALSE(branch["current"]);

    Repo unborn, folder(Repo::Start::empty_folder);
    // Before the first commit HEAD already names main although no such branch exists yet, so the
    // list is empty while the head branch is known.
    EXPECT_EQ(value_of("project_git_branches", {{"cwd", unborn.path()}}),
              Json::parse(R"({"branches":[],"head_branch":"main"})"));
    EXPECT_EQ(error_of("project_git_branches", {{"cwd", folder.path()}}), "Not a Git repository");
}

TEST_F(GitCommandTest, BranchRefusals) {
    Repo repo, unborn, folder(Repo::Start::empty_folder);
    first_commit(repo);
    // Prepares one obstacle for each of the late refusals: a local branch with the name of a
    // remote one, a symbolic origin/HEAD, and a reference under "ghost", which is no configured
    // remote.
    repo.git("branch topic && git branch feature/x && git remote add origin https://example.com/r.git && "
             "git update-ref refs/remotes/origin/feature/x HEAD && "
             "git symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/feature/x && "
             "git update-ref refs/remotes/ghost/x HEAD");
    // Values in `extra` are laid over the two common ones, so a case states just what matters to
    // it.
    auto args = [&](const std::string& action, Json extra = Json::object()) {
        Json all = {{"cwd", repo.path()}, {"action", action}};
        all.update(extra);
        return all;
    };
    const std::string bad_name = "Choose a valid branch name, such as codex/my-change";
    const std::string inexact = "Choose an exact local or remote branch reference";
    // The first cases break more than one rule to fix the order: repository, action, first commit,
    // then name or reference. The reference of 2038 letters plus the 11 characters of
    // "refs/heads/" has 2049 bytes, one too many.
    expect_errors("project_git_branch", {
        {{{"cwd", folder.path()}, {"action", "Switch"}}, "Not a Git repository"},
        {args("Switch"), "Unsupported Git branch operation"},
        {args("delete"), "Unsupported Git branch operation"},
        {{{"cwd", unborn.path()}, {"action", "create"}}, "Create the first commit before creating or switching branches"},
        {{{"cwd", unborn.path()}, {"action", "switch"}}, "Create the first commit before creating or switching branches"},
        {args("create"), "Enter a new branch name"},
        {args("create", {{"name", nullptr}}), "Enter a new branch name"},
        {args("create", {{"name", "-x"}}), bad_name},
        {args("create", {{"name", "@"}}), bad_name},
        {args("create", {{"name", "a b"}}), bad_name},
        {args("create", {{"name", "a..b"}}), bad_name},
        {args("create", {{"name", std::string(1025, 'a')}}), bad_name},
        {args("switch"), "Choose a branch first"},
        {args("switch", {{"reference", "main"}}), inexact},
        {args("switch", {{"reference", "--upload-pack=evil"}}), inexact},
        {args("switch", {{"reference", "refs/heads/a b"}}), inexact},
        {args("switch", {{"reference", "refs/heads/a..b"}}), inexact},
        {args("switch", {{"reference", "refs/heads/" + std::string(2038, 'a')}}), inexact},
        {args("switch", {{"reference", "refs/heads/gone"}}), "The selected branch no longer exists; refresh the branch list"},
        {args("switch", {{"reference", "refs/remotes/origin/HEAD"}}), "Choose a remote branch, not a symbolic remote HEAD"},
        {args("switch", {{"reference", "refs/remotes/ghost/x"}}), "The selected remote branch has no configured remote"},
        {args("switch", {{"reference", "refs/remotes/origin/feature/x"}}),
         "Local branch feature/x already exists. Select that local branch instead; its tracking configuration was not changed"},
    });
    // A 2048-byte reference passes the shape check and reaches the existence check.
    EXPECT_EQ(error_of("project_git_branch", args("switch", {{"reference", "refs/heads/" + std::string(2037, 'a')}})),
              "The selected branch no longer exists; refresh the branch list");
    // The refused switch to origin/feature/x must not have given the local branch an upstream. Git
    // exits with an error when the key is absent, so "|| true" turns that into empty output.
    EXPECT_EQ(trimmed(repo.git("config --get branch.feature/x.merge || true")), "");
}

TEST_F(GitCommandTest, BranchRefusedDuringAnotherOperation) {
    Repo repo;
    first_commit(repo);
    // The markers are empty files, even where Git itself makes a folder such as rebase-merge, so
    // their existence alone counts. The third case has two markers and shows that a rebase is
    // named ahead of a bisect.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"MERGE_HEAD"}, "merge"},
        {{"rebase-apply"}, "rebase or am"},
        {{"BISECT_START", "rebase-merge"}, "rebase"},
        {{"sequencer"}, "sequencer"},
    };
    for (const auto& [markers, word] : cases) {
        for (const auto& marker : markers) repo.write(".git/" + marker, "");
        // Neither call gives a name or a reference, so this answer also shows that the ongoing
        // operation is checked before them.
        for (auto action : {"create", "switch"})
            EXPECT_EQ(error_of("project_git_branch", {{"cwd", repo.path()}, {"action", action}}),
                      "Finish or abort the ongoing " + word + " in the terminal before changing branches");
        // Removed before the next case, or the earlier operation would still be found and could be
        // named instead.
        for (const auto& marker : markers) fs::remove(repo.file(".git/" + marker));
    }
}

TEST_F(GitCommandTest, BranchCreateAndSwitch) {
    Repo repo;
    first_commit(repo);
    auto branch = [&](Json extra) {
        Json args = {{"cwd", repo.path()}};
        args.update(extra);
        return value_of("project_git_branch", args);
    };
    // Creating starts from the current HEAD and takes no notice of the reference, which is not
    // even a valid one here.
    EXPECT_EQ(branch({{"action", "create"}, {"name", "feature/x"}, {"reference", "ignored"}}),
              "Created and switched to branch feature/x");
    EXPECT_EQ(trimmed(repo.git("symbolic-ref --short HEAD")), "feature/x");
    // A new branch starts without an upstream.
    EXPECT_EQ(trimmed(repo.git("config --get branch.feature/x.merge || true")), "");
    EXPECT_EQ(branch({{"action", "switch"}, {"reference", "refs/heads/main"}}), "Switched to branch main");

    // The longest remote name that prefixes the reference owns it.
    repo.git("remote add up https://example.com/up.git && git config remote.up.fetch '+refs/heads/*:refs/remotes/up-all/*' "
             "&& git remote add up/stream https://example.com/stream.git && "
             "git update-ref refs/remotes/up/stream/x HEAD && git update-ref refs/remotes/up/stream/feature/y HEAD");
    // Both "up" and "up/stream" are prefixes of this reference. Taking the shorter would give a
    // local branch "stream/feature/y"; the longer leaves "feature/y", with its own slash kept.
    EXPECT_EQ(branch({{"action", "switch"}, {"reference", "refs/remotes/up/stream/feature/y"}}),
              "Created local branch feature/y tracking up/stream/feature/y");
    // Asks Git itself, so the tracking is confirmed apart from the message.
    EXPECT_EQ(trimmed(repo.git("rev-parse --abbrev-ref feature/y@{upstream}")), "up/stream/feature/y");
    EXPECT_EQ(branch({{"action", "switch"}, {"reference", "refs/remotes/up/stream/x"}}),
              "Created local branch x tracking up/stream/x");

    // Gives "other" a different a.txt, so that the uncommitted edit below stands in the way of a
    // switch.
    repo.git("checkout -q main && git checkout -q -b other && echo other > a.txt && git commit -q -am other && "
             "git checkout -q main");
    repo.write("a.txt", "local edit\n");
    auto refused = error_of("project_git_branch", {{"cwd", repo.path()}, {"action", "switch"}, {"reference", "refs/heads/other"}});
    // The text is Git's own error, passed on as it came. The switch is not forced, so the edit
    // survives.
    EXPECT_TRUE(refused.starts_with("error: Your local changes to the following files would be overwritten")) << refused;
    EXPECT_EQ(read_file(repo.file("a.txt")), "local edit\n");
}

TEST_F(GitCommandTest, ChangeRefusals) {
    Repo repo, folder(Repo::Start::empty_folder);
    first_commit(repo);
    // Leaves a.txt modified but not staged, which the commit without staged changes below relies
    // on.
    repo.write("a.txt", "a\nb\n");
    auto args = [&](const std::string& action, Json extra = Json::object()) {
        Json all = {{"cwd", repo.path()}, {"action", action}};
        all.update(extra);
        return all;
    };
    const std::string path_message = "Expected a repository-relative file path";
    const std::string changed = "File status has changed; refresh and retry";
    // The blank message ends in U+3000, a wide space outside ASCII. A message of 16,385 letters is
    // one over the limit, and one with a NUL byte cannot be passed as a process argument, hence
    // error 22. "--upload-pack=evil" is a well-formed relative path, so it fails later, for not
    // being among the changed files.
    expect_errors("project_git_change", {
        {{{"cwd", folder.path()}, {"action", "Stage"}}, "Not a Git repository"},
        {{{"cwd", "relative"}, {"action", "stage"}}, "Git working directory must be an existing absolute directory"},
        {args("Stage"), "Unsupported Git operation"},
        {args("COMMIT"), "Unsupported Git operation"},
        {args("commit"), "Commit message is required"},
        {args("commit", {{"message", " \n\t\xE3\x80\x80"}}), "Commit message is required"},
        {args("commit", {{"message", std::string(16'385, 'm')}}), "Commit message is too long"},
        {args("commit", {{"message", std::string("cut\0here", 8)}}), "Could not run Git: Invalid argument (os error 22)"},
        {args("stage"), "Choose a file first"},
        {args("stage", {{"path", ""}}), path_message},
        {args("unstage", {{"path", "/etc/passwd"}}), path_message},
        {args("stage", {{"path", "../a.txt"}}), path_message},
        {args("stage", {{"path", "--upload-pack=evil"}}), changed},
        {args("stage", {{"path", "unchanged.txt"}}), changed},
    });
    // The message is acceptable here, so Git runs and its own complaint comes back: a.txt has
    // changed but is not in the index.
    auto nothing_staged = error_of("project_git_change", args("commit", {{"message", "empty"}}));
    EXPECT_NE(nothing_staged.find("no changes added to commit"), std::string::npos) << nothing_staged;
    // Writing the committed content back leaves no change, so a file that could have been staged a
    // moment ago is now refused.
    repo.write("a.txt", "a\n");
    EXPECT_EQ(error_of("project_git_change", args("stage", {{"path", "a.txt"}})), changed);
}

TEST_F(GitCommandTest, StageUnstageAndCommit) {
    Repo repo;
    first_commit(repo);
    repo.write("old.txt", "o\n");
    repo.commit_all("second");
    repo.write("a.txt", "a\nb\n");
    auto change = [&](Json args) {
        args["cwd"] = repo.path();
        return value_of("project_git_change", args);
    };
    EXPECT_EQ(change({{"action", "stage"}, {"path", "a.txt"}}), "");
    // "index" is the staged column of the status: "M" after staging and a space once it is undone,
    // while the edit stays in the working tree.
    EXPECT_EQ(entry(status(repo), "a.txt")["index"], "M");
    change({{"action", "unstage"}, {"path", "a.txt"}});
    EXPECT_EQ(entry(status(repo), "a.txt")["index"], " ");

    repo.git("mv old.txt new.txt");
    // Unstaging the new name undoes both halves of the rename in the index. The old file then
    // shows as deleted in the working tree and the new one as untracked; undoing one half would
    // leave the other staged.
    change({{"action", "unstage"}, {"path", "new.txt"}});
    EXPECT_EQ(trimmed(repo.git("status --porcelain=v1")), " M a.txt\n D old.txt\n?? new.txt");

    change({{"action", "stage"}, {"path", "a.txt"}});
    std::string message(16'384, 'm');
    // The white space around it makes the message 16,389 characters long, yet it passes, so the
    // limit of 16,384 applies after trimming. The path has no effect on a commit.
    auto summary = change({{"action", "commit"}, {"message", "\n  " + message + " \n"}, {"path", "ignored"}});
    // One file: a.txt was staged, and the deletion of old.txt was not, so it stays out of the
    // commit.
    EXPECT_NE(summary.get<std::string>().find("1 file changed"), std::string::npos) << summary;
    // One line feed ends the stored message and the other is added by git log.
    EXPECT_EQ(repo.git("log -1 --format=%B"), message + "\n\n");
}

TEST_F(GitCommandTest, UnstageBeforeTheFirstCommitKeepsTheFile) {
    Repo repo;
    repo.write("new.txt", "n\n");
    repo.git("add new.txt");
    // Without a commit there is no HEAD to restore the index from, so the entry is removed from
    // the index instead. The output is that of "git rm", and the file stays on disk as untracked.
    EXPECT_EQ(value_of("project_git_change", {{"cwd", repo.path()}, {"action", "unstage"}, {"path", "new.txt"}}),
              "rm 'new.txt'\n");
    EXPECT_EQ(trimmed(repo.git("status --porcelain=v1")), "?? new.txt");
}

TEST_F(GitCommandTest, ConfigureRefusals) {
    Repo repo, folder(Repo::Start::empty_folder);
    repo.write("sub/x", "");
    auto args = [&](const std::string& cwd, const std::string& action, Json extra = Json::object()) {
        Json all = {{"cwd", cwd}, {"action", action}};
        all.update(extra);
        return all;
    };
    const std::string remote_message = "Choose a valid Git remote name, such as origin";
    const std::string url_message = "Enter a valid Git remote URL or repository path";
    const std::string r = repo.path();
    // Here the action is checked before the directory, unlike in the change command, where the
    // repository comes first. The remote's name is then checked ahead of the URL: "bad name"
    // without a URL is refused for its name. "\xC2\xA0" is a no-break space, and names are not
    // trimmed.
    expect_errors("project_git_configure", {
        {args("relative", "Init"), "Unsupported Git configuration operation"},
        {args(r, "set-remote"), "Unsupported Git configuration operation"},
        {args(r, ""), "Unsupported Git configuration operation"},
        {args("relative", "init"), "Git working directory must be an existing absolute directory"},
        {args(repo.file("sub").string(), "init"),
         "Add the Git repository root as a project directory to manage its changes: " + r},
        {args(folder.path(), "set_remote"), "Initialize this directory as a Git repository first"},
        {args(r, "set_remote"), "Remote name is required"},
        {args(r, "set_remote", {{"remote", nullptr}, {"url", "/x"}}), "Remote name is required"},
        {args(r, "set_remote", {{"remote", ""}, {"url", "/x"}}), remote_message},
        {args(r, "set_remote", {{"remote", "bad name"}}), remote_message},
        {args(r, "set_remote", {{"remote", "-x"}, {"url", "/x"}}), remote_message},
        {args(r, "set_remote", {{"remote", "origin\xC2\xA0"}, {"url", "/x"}}), remote_message},
        {args(r, "set_remote", {{"remote", "a..b"}, {"url", "/x"}}), remote_message},
        {args(r, "set_remote", {{"remote", "x.lock"}, {"url", "/x"}}), remote_message},
        {args(r, "set_remote", {{"remote", std::string(129, 'a')}, {"url", "/x"}}), remote_message},
        {args(r, "set_remote", {{"remote", "origin"}}), "Remote URL is required"},
        {args(r, "set_remote", {{"remote", "origin"}, {"url", "   "}}), url_message},
        {args(r, "set_remote", {{"remote", "origin"}, {"url", "ext::sh -c touch% /tmp/x"}}), url_message},
        {args(r, "set_remote", {{"remote", "origin"}, {"url", "--upload-pack=evil"}}), url_message},
    });
    // None of the refused calls may have left a remote behind.
    EXPECT_EQ(trimmed(repo.git("remote")), "");
}

TEST_F(GitCommandTest, ConfigureInitAndRemotes) {
    Repo repo(Repo::Start::empty_folder);
    auto configure = [&](Json args) {
        args["cwd"] = repo.path();
        return value_of("project_git_configure", args);
    };
    // Initializing does not read the remote or the URL; the answer is Git's own output with its
    // line feed.
    auto created = configure({{"action", "init"}, {"remote", "ignored"}, {"url", "ignored"}}).get<std::string>();
    EXPECT_TRUE(created.starts_with("Initialized empty Git repository in ")) << created;
    EXPECT_TRUE(created.ends_with("\n"));
    // A second init is not an error but gives the command's own message, without a line feed.
    EXPECT_EQ(configure({{"action", "init"}}), "This directory already has a Git repository");

    EXPECT_EQ(configure({{"action", "set_remote"}, {"remote", "origin"}, {"url", "  /srv/one.git \n"}}),
              "Configured remote origin for this repository");
    // The URL was stored without the white space around it, although remote names are not trimmed.
    EXPECT_EQ(repo.git("config --get-all remote.origin.url"), "/srv/one.git\n");
    // Leaves two fetch URLs and a separate push URL, so the next call has to replace all of them
    // and not just add one.
    repo.git("config --add remote.origin.url /srv/two.git && git config --add remote.origin.pushurl /srv/three.git");
    configure({{"action", "set_remote"}, {"remote", "origin"}, {"url", "/srv/new.git"}});
    EXPECT_EQ(repo.git("config --get-all remote.origin.url"), "/srv/new.git\n");
    // The push URL follows the new URL. Had the old one stayed, pushes would still go to the
    // former place.
    EXPECT_EQ(repo.git("config --get-all remote.origin.pushurl"), "/srv/new.git\n");
    EXPECT_EQ(trimmed(repo.git("remote")), "origin");
}

TEST_F(GitCommandTest, PushRefusals) {
    Repo repo, unborn, folder(Repo::Start::empty_folder);
    first_commit(repo);
    // Each remote has one peculiarity: "twice" has two push URLs, "grouped" is also the name of a
    // remote group, and "odd" has an acceptable URL but a push URL that is not.
    repo.git("remote add origin /srv/one.git && git remote add twice /srv/a.git && "
             "git config --add remote.twice.pushurl /srv/b.git && git config --add remote.twice.pushurl /srv/c.git && "
             "git remote add grouped /srv/g.git && git config remotes.grouped 'origin twice' && "
             "git remote add odd /srv/odd.git && git config remote.odd.pushurl 'ext::sh -c x'");
    // The repository without a commit needs the remote too, or its case would stop at the check
    // for an existing remote.
    unborn.git("remote add origin /srv/one.git");
    auto args = [&](const std::string& cwd, const std::string& remote, const std::string& branch) {
        return Json{{"cwd", cwd}, {"remote", remote}, {"branch", branch}};
    };
    const std::string r = repo.path();
    const std::string remote_message = "Choose a valid Git remote name, such as origin";
    const std::string destination = "Choose a valid destination branch";
    // The order is repository, remote name, existing remote, group, destination, first commit,
    // push URL. "origin " with a space at its end is refused, not trimmed. The case "odd" shows
    // that the URL used for pushing is checked again at this point, although it was set outside
    // the commands.
    expect_errors("project_git_push", {
        {args(folder.path(), "origin", "main"), "Not a Git repository"},
        {args(r, "origin ", "main"), remote_message},
        {args(r, "", "main"), remote_message},
        {args(r, "--upload-pack=evil", "main"), remote_message},
        {args(r, "gone", "main"), "The selected remote no longer exists; refresh its configuration"},
        {args(r, "grouped", "main"),
         "This remote name also identifies a remote group. Choose a single remote name before pushing"},
        {args(r, "origin", "-x"), destination},
        {args(r, "origin", ""), destination},
        {args(r, "origin", std::string(1025, 'b')), destination},
        {args(r, "origin", "a\tb"), destination},
        {args(r, "origin", "a b"), destination},
        {args(r, "origin", "a..b"), destination},
        {args(unborn.path(), "origin", "main"), "Create a commit before pushing this branch"},
        {args(r, "twice", "main"),
         "This remote has multiple push URLs. Save a single destination in this project's Git configuration before pushing"},
        {args(r, "odd", "main"), "Enter a valid Git remote URL or repository path"},
    });
    // Comes last because the cases above need HEAD on a branch.
    repo.git("checkout -q --detach");
    EXPECT_EQ(error_of("project_git_push", args(r, "origin", "main")), "Check out a local branch before pushing; HEAD is detached");
}

TEST_F(GitCommandTest, PushPublishesHeadAndSetsTheUpstream) {
    Repo repo, bare(Repo::Start::empty_folder), other(Repo::Start::empty_folder);
    bare.git("init -q --bare -b main");
    first_commit(repo);
    // The local branch and the destination have different names, so a push that used the local
    // name would show.
    repo.git("checkout -q -b feature && git remote add origin " + quote(bare.path()));
    auto report = value_of("project_git_push", {{"cwd", repo.path()}, {"remote", "origin"}, {"branch", "release"}});
    // The whole report is compared: Git's tab-separated push lines first, then the note about the
    // upstream.
    EXPECT_EQ(report, "To " + bare.path() + "\n*\tHEAD:refs/heads/release\t[new branch]\nbranch 'feature' set up to track "
                      "'origin/release'.\nDone\n");
    EXPECT_EQ(trimmed(repo.git("rev-parse --abbrev-ref feature@{upstream}")), "origin/release");
    EXPECT_EQ(trimmed(bare.git("rev-parse release")), trimmed(repo.git("rev-parse HEAD")));

    // A second clone moves "release" forward on the remote, while the commit made below starts
    // from the older state. The histories diverge and a push without force cannot succeed.
    shell("git clone -q -b release " + quote(bare.path()) + " " + quote(other.path() + "/c") + " && cd " +
          quote(other.path() + "/c") + " && echo x > x && git add x && git commit -q -m x && git push -q origin release");
    repo.write("y", "y\n");
    repo.commit_all("diverged");
    auto rejected = error_of("project_git_push", {{"cwd", repo.path()}, {"remote", "origin"}, {"branch", "release"}});
    // Git's report follows a fixed prefix, and its reason, "rejected", stays readable in it.
    EXPECT_TRUE(rejected.starts_with("Git push failed: ")) << rejected;
    EXPECT_NE(rejected.find("rejected"), std::string::npos) << rejected;
}

TEST_F(GitCommandTest, DiffRefusals) {
    Repo repo, folder(Repo::Start::empty_folder);
    const std::string path_message = "Expected a repository-relative file path";
    auto args = [](const std::string& cwd, const std::string& path) {
        return Json{{"cwd", cwd}, {"path", path}, {"staged", false}};
    };
    // The path is checked first: the folder is no repository, yet bad paths get the path message.
    // Parent steps inside a path and a leading "./" are refused too, even where they would stay
    // within the folder.
    expect_errors("project_git_diff", {
        {args(folder.path(), ""), path_message},
        {args(folder.path(), "/etc/passwd"), path_message},
        {args(folder.path(), "a/../../x"), path_message},
        {args(folder.path(), "./a"), path_message},
        {args(folder.path(), std::string("a\0b", 3)), path_message},
        {args("relative", "a"), "Git working directory must be an existing absolute directory"},
        {args(folder.path(), "a"), "Not a Git repository"},
    });
}

TEST_F(GitCommandTest, DiffOfTrackedAndUntrackedFiles) {
    Repo repo;
    repo.write("old.txt", "same\n");
    // The NUL byte makes Git treat the file as binary.
    repo.write("image.bin", std::string("\0\1", 2));
    repo.write("big.txt", "");
    repo.commit_all("first");
    repo.git("mv old.txt new.txt");
    repo.write("image.bin", std::string("\0\2", 2));
    std::string lines;
    // About 1.09 million bytes, so the diff is far over the 262,144 bytes that one answer may
    // hold.
    for (int i = 0; i < 100'000; ++i) lines += "line " + std::to_string(i) + "\n";
    repo.write("big.txt", lines);
    repo.write("untracked.txt", "u1\nu2\n");
    repo.write("nul-early.dat", std::string(100, 'a') + '\0');
    // Its NUL lies beyond the part that is returned, in contrast to nul-early.dat, where it comes
    // at offset 100.
    repo.write("nul-late.dat", std::string(300'000, 'a') + '\0');
    repo.write("large.txt", std::string(300'000, 'a'));
    // Exactly the limit, to check that a file that just fits is not reported as truncated.
    repo.write("exact.txt", std::string(262'144, 'a'));
    repo.write("empty.txt", "");
    fs::create_symlink("untracked.txt", repo.file("link.txt"));

    auto diff = [&](const std::string& path, bool staged) {
        return value_of("project_git_diff", {{"cwd", repo.path()}, {"path", path}, {"staged", staged}});
    };
    auto text_of = [&](const std::string& path, bool staged) { return diff(path, staged)["text"].get<std::string>(); };
    // An untracked file has nothing to compare with, so its plain content is returned without diff
    // markers. It has no staged side, so the staged text is empty.
    EXPECT_EQ(diff("untracked.txt", false), Json::parse(R"({"text":"u1\nu2\n","truncated":false})"));
    EXPECT_EQ(diff("untracked.txt", true), Json::parse(R"({"text":"","truncated":false})"));
    EXPECT_EQ(diff("nul-early.dat", false), Json::parse(R"({"text":"Binary file","truncated":false})"));
    EXPECT_EQ(diff("nul-late.dat", false)["truncated"], true);
    EXPECT_EQ(diff("large.txt", false), (Json{{"text", std::string(262'144, 'a')}, {"truncated", true}}));
    EXPECT_EQ(diff("exact.txt", false)["truncated"], false);
    EXPECT_EQ(text_of("empty.txt", false), "");
    // The content of the link's target must not appear, although untracked.txt has some.
    EXPECT_EQ(text_of("link.txt", false), "");
    // No such file exists, and the answer is an empty text instead of an error.
    EXPECT_EQ(text_of("no-change.txt", false), "");
    EXPECT_TRUE(text_of("image.bin", false).ends_with("\nBinary files a/image.bin and b/image.bin differ\n"));

    // Both names have to take part in the comparison for Git to see a rename; the new path alone
    // would look like an added file.
    auto renamed = text_of("new.txt", true);
    EXPECT_NE(renamed.find("rename from old.txt\nrename to new.txt"), std::string::npos) << renamed;
    // The rename is wholly staged, so nothing remains to show on the unstaged side.
    EXPECT_EQ(text_of("new.txt", false), "");

    auto huge = diff("big.txt", false);
    EXPECT_EQ(huge["truncated"], true);
    // The cut comes at exactly the limit, at the end of the text, so the header checked next is
    // still there.
    EXPECT_EQ(huge["text"].get<std::string>().size(), 262'144u);
    EXPECT_TRUE(huge["text"].get<std::string>().starts_with("diff --git a/big.txt b/big.txt\n"));
}

}  // namespace
