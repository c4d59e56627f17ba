// Counting the lines of untracked files, and the diff attribute that decides how.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/git/git_untracked.hpp"
#include "git_fixture.hpp"

using namespace kestrine;
using namespace kestrine::git;
using namespace kestrine::test_support;

namespace {

class UntrackedCountingTest : public ::testing::Test {
protected:
    std::string root() const { return folder.path().string(); }
    void write(const std::string& path, const std::string& content) const { write_file(folder.path() / path, content); }
    std::optional<GitLineStats> count(const std::string& path, FileDiffKind kind = FileDiffKind::unspecified) {
        // Each call gets a fresh budget and an hour to run, so results depend on the file and its
        // kind, not on earlier counts. Tests of the budget or the deadline call count_added_file
        // directly.
        CountingBudget budget{.deadline = process::Clock::now() + std::chrono::hours(1)};
        return count_added_file(root(), path, kind, budget);
    }

    TempDir folder;
};

// Nine more characters follow the NUL: offset 100 gives 110 bytes. There is no newline, so counted
// as text the file is a single line.
std::string with_nul_at(std::size_t offset) {
    std::string text(offset + 10, 'x');
    text[offset] = '\0';
    return text;
}

TEST_F(UntrackedCountingTest, TextBinaryAndAttributeKinds) {
    write("three.txt", "a\nb\nc\n");
    write("unterminated.txt", "a\nb\nc");
    write("empty.txt", "");
    write("nul100.dat", with_nul_at(100));
    write("nul9000.dat", with_nul_at(9000));
    struct Case {
        std::string path;
        FileDiffKind kind;
        std::optional<GitLineStats> expected;
    };
    // With no attribute the content decides: a NUL at 100 means binary, while one at 9000 lies too
    // far in to be noticed and the file counts as one line. A set attribute forces text despite
    // the NUL, an unset one forces binary, and a named driver gives no count.
    const Case cases[] = {
        {"three.txt", FileDiffKind::unspecified, GitLineStats{3, 0, false}},
        {"unterminated.txt", FileDiffKind::unspecified, GitLineStats{3, 0, false}},
        {"empty.txt", FileDiffKind::unspecified, GitLineStats{0, 0, false}},
        {"nul100.dat", FileDiffKind::unspecified, GitLineStats{0, 0, true}},
        {"nul9000.dat", FileDiffKind::unspecified, GitLineStats{1, 0, false}},
        {"nul100.dat", FileDiffKind::set, GitLineStats{1, 0, false}},
        {"three.txt", FileDiffKind::unset, GitLineStats{0, 0, true}},
        {"three.txt", FileDiffKind::other, std::nullopt},
        {"missing.txt", FileDiffKind::unspecified, std::nullopt},
        {"../outside.txt", FileDiffKind::unspecified, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(count(c.path, c.kind), c.expected) << c.path;
}

TEST_F(UntrackedCountingTest, LinksFoldersAndPipesAreNotCounted) {
    write("real/file.txt", "a\n");
    fs::create_symlink("real/file.txt", folder.path() / "link.txt");
    fs::create_directory_symlink("real", folder.path() / "linked");
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a counter
    // that did so would hang the test.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    for (auto path : {"link.txt", "linked/file.txt", "real", "pipe"}) EXPECT_EQ(count(path), std::nullopt) << path;
    // The same file was refused when reached through the linked folder, so it is the path that
    // rules it out, not the content.
    EXPECT_EQ(count("real/file.txt"), (GitLineStats{1, 0, false}));
}

TEST_F(UntrackedCountingTest, SizeLimitAndSharedBudget) {
    // The limit is inclusive: a file of exactly this size is counted, as one line since it has no
    // newline, and one byte more gives no count.
    write("max.txt", std::string(largest_counted_file, 'a'));
    write("over.txt", std::string(largest_counted_file + 1, 'a'));
    EXPECT_EQ(count("max.txt"), (GitLineStats{1, 0, false}));
    EXPECT_EQ(count("over.txt"), std::nullopt);

    CountingBudget budget{.deadline = process::Clock::now() + std::chrono::hours(1)};
    // One budget is shared by these calls. Four files of the largest size use it up exactly, so
    // the fifth is refused although it is within the size limit.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(count_added_file(root(), "max.txt", FileDiffKind::unspecified, budget)) << i;
    EXPECT_EQ(budget.bytes_left, 0u);
    EXPECT_EQ(count_added_file(root(), "max.txt", FileDiffKind::unspecified, budget), std::nullopt);
}

TEST_F(UntrackedCountingTest, NothingIsCountedAfterTheDeadline) {
    write("a.txt", "a\n");
    // Already past by a millisecond, so even a tiny file with the whole byte budget left is not
    // counted.
    CountingBudget budget{.deadline = process::Clock::now() - std::chrono::milliseconds(1)};
    EXPECT_EQ(count_added_file(root(), "a.txt", FileDiffKind::unspecified, budget), std::nullopt);
}

TEST(DiffAttributeKinds, ComeFromGitsAttributeQuery) {
    Repo repo;
    repo.write(".gitattributes", "*.set diff\n*.unset -diff\n*.driver diff=word\n");
    Runtime runtime{2};
    GitRunner git{GitLimits{}, runtime};
    // The query is built, run and parsed in three separate steps, so the parser can also be given
    // a failed run, as at the end of this test.
    auto run = diff_kinds_run(git, repo.path(), {"a.txt", "b.set", "c.unset", "d.driver"});
    ASSERT_TRUE(run);
    auto kinds = diff_kinds_of(git.run_git_command(*run));
    EXPECT_EQ(kinds, (DiffKindMap{{"a.txt", FileDiffKind::unspecified},
                                  {"b.set", FileDiffKind::set},
                                  {"c.unset", FileDiffKind::unset},
                                  {"d.driver", FileDiffKind::other}}));
    // With no paths there is nothing to ask, so no Git run is made.
    EXPECT_FALSE(diff_kinds_run(git, repo.path(), {}));
    // A failed query gives an empty map, not an error.
    EXPECT_TRUE(diff_kinds_of(Result<GitOutput>(fail("Git command timed out"))).empty());
}

}  // namespace
