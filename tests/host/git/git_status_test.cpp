// project_git_status on real repositories.

#include <gtest/gtest.h>

#include "git_fixture.hpp"

using namespace kestrine;
using namespace kestrine::test_support;

namespace {

class GitStatusTest : public GitCommandsTest {
protected:
    // A repository with one commit, pushed to a bare remote "origin" that it tracks.
    void publish(const Repo& repo, const Repo& bare) {
        // The bare repository has to exist before the push. The -u makes main track origin/main,
        // which is where the upstream in the status comes from.
        bare.git("init -q --bare -b main");
        repo.write("a.txt", "one\ntwo\n");
        repo.commit_all("first");
        repo.git("remote add origin " + quote(bare.path()) + " && git push -q -u origin main 2>/dev/null");
    }
};

TEST_F(GitStatusTest, FolderOutsideAnyRepository) {
    Repo folder(Repo::Start::empty_folder);
    // Having no repository is an ordinary answer with a null root, not an error. The stats are
    // null too, unlike the zero counts of a clean repository.
    EXPECT_EQ(status(folder), Json::parse(R"({"root":null,"branch":"","head_branch":null,"upstream":null,"ahead":0,)"
                                          R"("behind":0,"remotes":[],"entries":[],"stats":null})"));
}

TEST_F(GitStatusTest, FoldersThatAreNotARepositoryRoot) {
    Repo repo;
    repo.write("sub/file.txt", "x\n");
    // The link sits beside the repository folder, not in it, so the test removes it by hand at the
    // end.
    fs::create_symlink(repo.path(), repo.path() + "-link");
    const std::string not_a_folder = "Git working directory must be an existing absolute directory";
    struct Case {
        std::string cwd, error;
    };
    // The first five cases fail the folder check. The .git folder passes it and gets Git's own
    // message. A subfolder is inside a work tree but isn't its root, so the error names the root
    // to add instead.
    const Case cases[] = {
        {".", not_a_folder},
        {"relative/dir", not_a_folder},
        {repo.path() + "/missing", not_a_folder},
        {repo.file("sub/file.txt").string(), not_a_folder},
        {repo.path() + std::string("\0/sub", 5), not_a_folder},
        {repo.file(".git").string(), "fatal: this operation must be run in a work tree"},
        {repo.file("sub").string(), "Add the Git repository root as a project directory to manage its changes: " + repo.path()},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of("project_git_status", {{"cwd", c.cwd}}), c.error) << c.cwd;

    // A link to the root is accepted, and the reported root is the real path, not the link that
    // was passed in.
    EXPECT_EQ(value_of("project_git_status", {{"cwd", repo.path() + "-link"}})["root"], repo.path());
    fs::remove(repo.path() + "-link");
}

TEST_F(GitStatusTest, GitMissingFromTheSearchPath) {
    Repo repo;
    TempDir empty;
    EnvironmentOverride path("PATH", empty.path().string());
    // Git that can't be started must be an error; a null root would wrongly say that the folder is
    // in no repository.
    EXPECT_EQ(error_of("project_git_status", {{"cwd", repo.path()}}),
              "Could not run Git: No such file or directory (os error 2)");
}

TEST_F(GitStatusTest, CleanRepositoryTrackingItsRemote) {
    // The bare one starts as an empty folder because publish() runs the init there itself.
    Repo repo, bare(Repo::Start::empty_folder);
    publish(repo, bare);
    auto result = status(repo);
    EXPECT_EQ(result["root"], repo.path());
    // The branch field keeps Git's whole header text, while head_branch and upstream hold the two
    // names taken apart.
    EXPECT_EQ(result["branch"], "main...origin/main");
    EXPECT_EQ(result["head_branch"], "main");
    EXPECT_EQ(result["upstream"], "origin/main");
    EXPECT_EQ(result["entries"], Json::array());
    // Nothing changed gives zeros, not null; null is kept for totals that could not be counted.
    EXPECT_EQ(result["stats"], line_stats(0, 0));
    // No separate push address is configured, so Git answers both queries with the same one.
    EXPECT_EQ(result["remotes"], Json::parse(R"([{"name":"origin","url":")" + bare.path() + R"(","push_url":")" +
                                             bare.path() + R"("}])"));
}

TEST_F(GitStatusTest, AheadAndBehindALocalBareRemote) {
    Repo repo, bare(Repo::Start::empty_folder), other(Repo::Start::empty_folder);
    publish(repo, bare);
    // The clone is made while both sides hold just the first commit. Its one push then puts origin
    // a commit ahead, and the two local commits below make the histories diverge.
    shell("git clone -q " + quote(bare.path()) + " " + quote(other.path() + "/clone"));
    shell("cd " + quote(other.path() + "/clone") + " && echo b > b.txt && git add b.txt && git commit -q -m theirs && "
          "git push -q origin main 2>/dev/null");
    repo.write("c.txt", "c\n");
    repo.commit_all("mine 1");
    repo.write("d.txt", "d\n");
    repo.commit_all("mine 2");
    // Git compares with the local origin/main reference. Without the fetch that would still be at
    // the first commit, and behind would be 0.
    repo.git("fetch -q origin");
    auto result = status(repo);
    EXPECT_EQ(result["branch"], "main...origin/main [ahead 2, behind 1]");
    EXPECT_EQ(result["ahead"], 2);
    EXPECT_EQ(result["behind"], 1);
}

TEST_F(GitStatusTest, DetachedHead) {
    Repo repo;
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.git("checkout -q --detach");
    auto result = status(repo);
    // Git's header still has text here, but it names no branch, so head_branch must be null and
    // not "HEAD".
    EXPECT_EQ(result["branch"], "HEAD (no branch)");
    EXPECT_EQ(result["head_branch"], nullptr);
    EXPECT_EQ(result["upstream"], nullptr);
}

TEST_F(GitStatusTest, UnbornBranchCountsEveryListedFile) {
    Repo repo;
    repo.write("staged.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
    repo.git("add staged.txt");
    // The last line has no newline and still counts, so this file has 3 lines.
    repo.write("loose.txt", "a\nb\nc");
    auto result = status(repo);
    EXPECT_EQ(result["branch"], "No commits yet on main");
    EXPECT_EQ(result["head_branch"], "main");
    EXPECT_EQ(result["upstream"], nullptr);
    // There is no commit to compare with, so the 10 staged lines are also the entry's whole
    // change. With the 3 untracked lines the total is 13.
    auto staged = entry(result, "staged.txt");
    EXPECT_EQ(staged["staged_stats"], line_stats(10, 0));
    EXPECT_EQ(staged["stats"], line_stats(10, 0));
    EXPECT_EQ(entry(result, "loose.txt")["stats"], line_stats(3, 0));
    EXPECT_EQ(result["stats"], line_stats(13, 0));
}

TEST_F(GitStatusTest, CloneOfAnEmptyRepositoryNamesItsBranch) {
    Repo bare(Repo::Start::empty_folder), holder(Repo::Start::empty_folder);
    bare.git("init -q --bare -b main");
    shell("git clone -q " + quote(bare.path()) + " " + quote(holder.path() + "/clone") + " 2>/dev/null");
    auto result = value_of("project_git_status", {{"cwd", holder.path() + "/clone"}});
    // The clone is set to track origin/main, but that reference doesn't exist yet. The header
    // keeps the name and marks it gone, whereas the upstream field is null.
    EXPECT_EQ(result["branch"], "No commits yet on main...origin/main [gone]");
    EXPECT_EQ(result["head_branch"], "main");
    EXPECT_EQ(result["upstream"], nullptr);
    EXPECT_EQ(result["stats"], line_stats(0, 0));
}

TEST_F(GitStatusTest, ChangedFilesAndTheirCounts) {
    Repo repo;
    repo.write("staged.txt", "a\nb\nc\n");
    repo.write("both.txt", "1\n2\n");
    repo.write("old.txt", "r\ns\nt\n");
    // The NUL byte makes Git treat the file as binary, so its later change has no line counts.
    repo.write("image.bin", std::string("\0\1\2", 3));
    repo.commit_all("first");
    repo.write("staged.txt", "a\n1\n2\n3\n4\n5\n");  // +5 -2
    repo.git("add staged.txt");
    // Three versions of this file exist: 2 lines committed, 3 in the index, 5 in the work tree.
    // That gives +1 staged, +2 unstaged and +3 overall.
    repo.write("both.txt", "1\n2\n3\n");
    repo.git("add both.txt");
    repo.write("both.txt", "1\n2\n3\n4\n5\n");
    // The content is unchanged, so Git pairs the two paths as a rename with no added or removed
    // lines.
    repo.git("mv old.txt new.txt");
    repo.write("image.bin", std::string("\0\3\4", 3));
    repo.write("dir/u1.txt", "x\ny\nz\n");
    repo.write("dir/u2.txt", "");

    auto result = status(repo);
    std::vector<std::string> paths;
    for (const auto& e : result["entries"]) paths.push_back(e["path"]);
    // Tracked changes come first and untracked files after them, each group sorted by path; this
    // is why "dir/u1.txt" follows "staged.txt".
    EXPECT_EQ(paths, (std::vector<std::string>{"both.txt", "image.bin", "new.txt", "staged.txt", "dir/u1.txt", "dir/u2.txt"}));

    auto staged = entry(result, "staged.txt");
    EXPECT_EQ(staged["staged_stats"], line_stats(5, 2));
    EXPECT_EQ(staged["unstaged_stats"], line_stats(0, 0));
    EXPECT_EQ(staged["stats"], line_stats(5, 2));
    auto both = entry(result, "both.txt");
    EXPECT_EQ(both["staged_stats"], line_stats(1, 0));
    EXPECT_EQ(both["unstaged_stats"], line_stats(2, 0));
    EXPECT_EQ(both["stats"], line_stats(3, 0));
    auto renamed = entry(result, "new.txt");
    EXPECT_EQ(renamed["index"], "R");
    EXPECT_EQ(renamed["original_path"], "old.txt");
    EXPECT_EQ(renamed["staged_stats"], line_stats(0, 0));
    // The third argument marks a binary change: zero lines with the flag set, which differs from
    // null.
    EXPECT_EQ(entry(result, "image.bin")["unstaged_stats"], line_stats(0, 0, true));
    auto untracked = entry(result, "dir/u1.txt");
    EXPECT_EQ(untracked["index"], "?");
    EXPECT_EQ(untracked["worktree"], "?");
    EXPECT_EQ(untracked["unstaged_stats"], line_stats(3, 0));
    EXPECT_EQ(untracked["stats"], line_stats(3, 0));
    // An empty untracked file is counted as zero lines; it is not treated as uncountable.
    EXPECT_EQ(entry(result, "dir/u2.txt")["stats"], line_stats(0, 0));
    // The additions are staged.txt 5, both.txt 3 and dir/u1.txt 3. The 2 removals are from
    // staged.txt, and the binary flag is carried up from image.bin.
    EXPECT_EQ(result["stats"], line_stats(5 + 3 + 3, 2, true));
}

TEST_F(GitStatusTest, UncountableFilesLeaveTheirCountsNull) {
    Repo repo;
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.write("a.txt", "a\nb\n");
    // An untracked link is listed but not counted. One such entry makes the total null, since a
    // sum without it would look complete; a.txt keeps its own count.
    fs::create_symlink("a.txt", repo.file("link"));
    auto result = status(repo);
    EXPECT_EQ(entry(result, "a.txt")["stats"], line_stats(1, 0));
    EXPECT_EQ(entry(result, "link")["stats"], nullptr);
    EXPECT_EQ(result["stats"], nullptr);
}

TEST_F(GitStatusTest, UnmergedEntryMakesTheTotalNull) {
    Repo repo;
    repo.write("a.txt", "base\n");
    repo.write("b.txt", "b\n");
    repo.commit_all("base");
    repo.git("checkout -q -b other && echo theirs > a.txt && git commit -q -am theirs && git checkout -q main");
    repo.write("a.txt", "ours\n");
    repo.commit_all("ours");
    // The merge stops on the conflict and exits non-zero; the closing "true" lets the command line
    // succeed all the same.
    shell("cd " + quote(repo.path()) + " && git merge -q other >/dev/null 2>&1; true");
    // An ordinary edit beside the conflict shows that the null counts stay with the unmerged entry
    // and the total.
    repo.write("b.txt", "b\nc\n");
    auto result = status(repo);
    auto conflict = entry(result, "a.txt");
    EXPECT_EQ(conflict["index"], "U");
    EXPECT_EQ(conflict["stats"], nullptr);
    EXPECT_EQ(conflict["staged_stats"], nullptr);
    EXPECT_EQ(entry(result, "b.txt")["unstaged_stats"], line_stats(1, 0));
    EXPECT_EQ(result["stats"], nullptr);
}

TEST_F(GitStatusTest, RemoteWithTwoUrlsReportsTheFirst) {
    Repo repo;
    // The second address is added to the same key, so Git lists two for the remote, for fetching
    // and for pushing. The status has room for one of each and takes the first.
    repo.git("remote add origin https://example.com/one.git && "
             "git config --add remote.origin.url https://example.com/two.git");
    auto remotes = status(repo)["remotes"];
    // Must hold before remotes[0] is read below.
    ASSERT_EQ(remotes.size(), 1u);
    EXPECT_EQ(remotes[0]["url"], "https://example.com/one.git");
    EXPECT_EQ(remotes[0]["push_url"], "https://example.com/one.git");
}

}  // namespace
