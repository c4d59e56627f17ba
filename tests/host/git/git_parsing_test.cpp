// Git's machine-readable outputs and the text rules, without running Git.

#include <gtest/gtest.h>

#include "commands/git/git_branches.hpp"
#include "commands/git/git_diff.hpp"
#include "commands/git/git_line_stats.hpp"
#include "commands/git/git_remote_actions.hpp"
#include "commands/git/git_status.hpp"
#include "commands/git/git_text.hpp"
#include "commands/git/git_validation.hpp"

using namespace kestrine;
using namespace kestrine::git;
using namespace std::string_literals;

namespace {

// Goes through the Json conversion, so a check on the result covers the key names, their order and
// the null values together.
std::string dump(const GitStatus& status) { return Json(status).dump(); }

// The expected values are whole strings, so moving a key or leaving out an unset one fails the
// test. An unset optional has to appear as null, while branch, which is plain text, appears as "".
TEST(GitStatusParsing, EmptyStatusRecordHasEveryKeyInOrder) {
    EXPECT_EQ(dump(GitStatus{}),
              R"({"root":null,"branch":"","head_branch":null,"upstream":null,"ahead":0,"behind":0,"remotes":[],)"
              R"("entries":[],"stats":null})");
    // Only unstaged_stats is filled in, to show that the other two stats keys and original_path
    // still appear, as null.
    GitEntry entry{.path = "a", .index = "?", .worktree = "?", .unstaged_stats = GitLineStats{3, 0, false}};
    EXPECT_EQ(Json(entry).dump(),
              R"({"path":"a","original_path":null,"index":"?","worktree":"?","stats":null,"staged_stats":null,)"
              R"("unstaged_stats":{"additions":3,"deletions":0,"binary":false}})");
    GitBranches branches{{GitBranch{.name = "main", .reference = "refs/heads/main", .current = true}}, std::nullopt};
    EXPECT_EQ(Json(branches).dump(),
              R"({"branches":[{"name":"main","reference":"refs/heads/main","remote":false,"current":true,)"
              R"("upstream":null}],"head_branch":null})");
    EXPECT_EQ(Json(GitDiff{"x", true}).dump(), R"({"text":"x","truncated":true})");
}

TEST(GitStatusParsing, RecordsBecomeEntriesInGitsOrder) {
    // The s suffix matters: without it the string would end at the first NUL. The input holds
    // seven fields but gives four entries: "## " starts the header, "old.txt" belongs to the
    // rename before it, and "xy" is too short to hold two state letters, a space and a path, so it
    // is skipped.
    auto parsed = parse_status("## main...origin/main\0 M b.txt\0R  new.txt\0old.txt\0?? dir/u.txt\0xy\0AM a\0"s);
    EXPECT_EQ(parsed.header, "main...origin/main");
    // An assertion that stops the test, since the lines below index up to entry 3.
    ASSERT_EQ(parsed.entries.size(), 4u);
    EXPECT_EQ(parsed.entries[0].path, "b.txt");
    EXPECT_EQ(parsed.entries[0].index, " ");
    EXPECT_EQ(parsed.entries[0].worktree, "M");
    EXPECT_EQ(parsed.entries[1].path, "new.txt");
    // In this NUL-separated form the new path comes first and the old one follows as a field of
    // its own.
    EXPECT_EQ(parsed.entries[1].original_path, "old.txt");
    EXPECT_EQ(parsed.entries[1].index, "R");
    EXPECT_EQ(parsed.entries[2].path, "dir/u.txt");
    EXPECT_EQ(parsed.entries[3].path, "a");
    EXPECT_FALSE(parsed.entries[3].original_path);
}

// Keeps apart a rename whose old path is absent because the input ended, which leaves
// original_path unset, and one whose old path is present but empty, which sets it to "".
TEST(GitStatusParsing, RenameAtTheEndOrBeforeAnEmptyField) {
    auto last = parse_status("R  new.txt"s);
    ASSERT_EQ(last.entries.size(), 1u);
    EXPECT_FALSE(last.entries[0].original_path);
    auto empty = parse_status("R  new.txt\0\0"s);
    ASSERT_EQ(empty.entries.size(), 1u);
    EXPECT_EQ(empty.entries[0].original_path, "");
    // The rename letter stands in the second column here, and the header comes last with nothing
    // after its "## ".
    EXPECT_EQ(parse_status(" R x\0y\0## \0"s).header, "");
}

TEST(GitStatusParsing, BranchHeaders) {
    struct Case {
        std::string header;
        std::optional<std::string> head, upstream;
        std::uint64_t ahead, behind;
    };
    // An unusable count becomes 0 and the branch names survive: "x" is no number, and
    // 99999999999999999999 is more than 64 bits hold. A leading plus is accepted, so "+4" gives 4.
    // "[gone]" keeps the upstream name with both counts at 0. A detached HEAD or an empty header
    // gives no branch at all, and the "on" phrases for a branch without commits are removed from
    // its name.
    const Case cases[] = {
        {"main...origin/main [ahead 2, behind 1]", "main", "origin/main", 2, 1},
        {"main...origin/main [behind 3]", "main", "origin/main", 0, 3},
        {"main...origin/main [gone]", "main", "origin/main", 0, 0},
        {"main...origin/main [ahead x]", "main", "origin/main", 0, 0},
        {"main...origin/main [ahead +4]", "main", "origin/main", 4, 0},
        {"main...origin/main [ahead 99999999999999999999]", "main", "origin/main", 0, 0},
        {"main...origin/main", "main", "origin/main", 0, 0},
        {"main", "main", std::nullopt, 0, 0},
        {"HEAD (no branch)", std::nullopt, std::nullopt, 0, 0},
        {"HEAD", std::nullopt, std::nullopt, 0, 0},
        {"", std::nullopt, std::nullopt, 0, 0},
        {"No commits yet on main", "main", std::nullopt, 0, 0},
        {"Initial commit on main", "main", std::nullopt, 0, 0},
        {"No commits yet on master...origin/master [gone]", "master", std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        auto tracking = branch_tracking(c.header);
        EXPECT_EQ(tracking.head_branch, c.head) << c.header;
        EXPECT_EQ(tracking.upstream, c.upstream) << c.header;
        EXPECT_EQ(tracking.ahead, c.ahead) << c.header;
        EXPECT_EQ(tracking.behind, c.behind) << c.header;
    }
    EXPECT_TRUE(is_unborn_header("No commits yet on main"));
    // The phrase alone, with no branch name after it, does not count.
    EXPECT_FALSE(is_unborn_header("No commits yet on"));
}

TEST(GitNumstatParsing, Forms) {
    struct Case {
        std::string bytes;
        // No value means the parser must refuse the whole output; 0 means it succeeded and found
        // nothing, as for empty input.
        std::optional<std::size_t> records;
    };
    // A plain record is two counts and a path, split by tabs and ended by NUL. A rename leaves the
    // path empty and adds the old and new paths as two more NUL-ended fields, and the new one may
    // not be empty. Dashes mark a binary file only when both counts are dashes.
    // 18446744073709551616 is one more than 64 bits hold, so it is refused, unlike an oversized
    // count in a branch header, which becomes 0.
    const Case cases[] = {
        {"", 0},
        {"5\t2\ta.txt\0"s, 1},
        {"-\t-\tbin.dat\0"s, 1},
        {"1\t1\t\0old.txt\0new.txt\0"s, 1},
        {"1\t1\t\0\0new.txt\0"s, 1},   // the old path may be empty
        {"5\t2\ta.txt"s, std::nullopt},  // no final NUL
        {"-\t5\ta\0"s, std::nullopt},
        {"5\t2\0"s, std::nullopt},
        {"5\t\0"s, std::nullopt},
        {"\0"s, std::nullopt},
        {"1\t1\t\0old.txt\0"s, std::nullopt},
        {"1\t1\t\0old.txt\0\0"s, std::nullopt},
        {"+\t1\ta\0"s, std::nullopt},
        {"18446744073709551616\t0\ta\0"s, std::nullopt},
        {"+7\t0\ta\0"s, 1},
    };
    for (const auto& c : cases) {
        auto list = parse_numstat(c.bytes);
        ASSERT_EQ(list.has_value(), c.records.has_value()) << c.bytes;
        if (list) {
            EXPECT_EQ(list->size(), *c.records) << c.bytes;
        }
    }
    // A binary record follows the rename to show that both extra path fields are consumed;
    // otherwise the next record would start in the wrong place.
    auto rename = parse_numstat("1\t2\t\0old.txt\0new.txt\0-\t-\tbin\0"s);
    ASSERT_TRUE(rename);
    EXPECT_EQ((*rename)[0].path, "new.txt");
    EXPECT_EQ((*rename)[0].original_path, "old.txt");
    EXPECT_TRUE((*rename)[1].binary);
}

TEST(GitNumstatParsing, EntryStatsSumsTheRecordsOfBothPaths) {
    NumstatList records = std::vector<NumstatRecord>{
        {.path = "new.txt", .additions = 3, .deletions = 0},
        {.path = "old.txt", .additions = 0, .deletions = 4},
        {.path = "bin", .binary = true},
    };
    NumstatIndex index(records);
    // The new path gives 3 and 0, the old path 0 and 4, so the sum is 3 additions and 4 deletions.
    EXPECT_EQ(entry_stats(index, "new.txt", "old.txt"), (GitLineStats{3, 4, false}));
    EXPECT_EQ(entry_stats(index, "new.txt", std::nullopt), (GitLineStats{3, 0, false}));
    // When both paths are the same its records count once; counting them twice would give 6
    // additions.
    EXPECT_EQ(entry_stats(index, "new.txt", "new.txt"), (GitLineStats{3, 0, false}));
    EXPECT_EQ(entry_stats(index, "bin", std::nullopt), (GitLineStats{0, 0, true}));
    // A path without records has zero changes, whereas an index built from no list at all gives no
    // stats, as the next check shows.
    EXPECT_EQ(entry_stats(index, "other", std::nullopt), GitLineStats{});
    EXPECT_EQ(entry_stats(NumstatIndex(std::nullopt), "new.txt", std::nullopt), std::nullopt);
    // Two records for one path are added together. UINT64_MAX plus 1 would wrap to 0, so the
    // result has to be no stats instead of a false small number.
    NumstatList huge = std::vector<NumstatRecord>{{.path = "a", .additions = UINT64_MAX}, {.path = "a", .additions = 1}};
    EXPECT_EQ(entry_stats(NumstatIndex(huge), "a", std::nullopt), std::nullopt);
}

TEST(GitBranchParsing, Listing) {
    // Each line has four NUL-separated fields: the reference, the target if it is a symbolic
    // reference, the upstream, and "*" for the current branch. Five lines give three branches,
    // because origin/HEAD only points to another reference and the tag is no branch. The first
    // line also ends in CR LF, which must not disturb its marker.
    auto parsed = parse_branch_listing("refs/heads/feature/x\0\0origin/feature/x\0 \r\n"
                                       "refs/heads/main\0\0\0*\n"
                                       "refs/remotes/origin/HEAD\0refs/remotes/origin/main\0\0 \n"
                                       "refs/remotes/origin/main\0\0\0 \n"
                                       "refs/tags/v1\0\0\0 \n"s);
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_EQ(parsed.value().size(), 3u);
    EXPECT_EQ(parsed.value()[0].name, "feature/x");
    EXPECT_EQ(parsed.value()[0].upstream, "origin/feature/x");
    EXPECT_FALSE(parsed.value()[0].current);
    EXPECT_TRUE(parsed.value()[1].current);
    EXPECT_EQ(parsed.value()[2].name, "origin/main");
    EXPECT_TRUE(parsed.value()[2].remote);
    EXPECT_FALSE(parsed.value()[2].upstream);
    EXPECT_TRUE(parse_branch_listing(""));
    // These have, in turn, three fields instead of four, five fields, and a blank line between two
    // good ones. One bad line fails the whole listing.
    for (auto broken : {"refs/heads/a\0\0 \n"s, "refs/heads/a\0\0\0 \0x\n"s, "refs/heads/a\0\0\0 \n\nrefs/heads/b\0\0\0 \n"s})
        EXPECT_EQ(parse_branch_listing(broken).error(), "Git returned an invalid branch list");
}

TEST(GitArgumentChecks, RepositoryRelativePaths) {
    // A "." part is accepted after the first position, and "..." is an ordinary name.
    for (auto good : {"a.txt"s, "dir/a.txt"s, "dir//a.txt"s, "dir/"s, "dir/./a"s, "..."s, ".hidden"s, "a/."s})
        EXPECT_TRUE(validate_path(good)) << good;
    // A ".." part is refused wherever it stands, even in "a/../b", which would stay inside the
    // repository. A leading "." is refused too, as is an embedded NUL.
    for (auto bad : {""s, "/etc/passwd"s, "../a"s, "a/../b"s, "a/.."s, "."s, "./a"s, "a\0b"s})
        EXPECT_EQ(validate_path(bad).error(), "Expected a repository-relative file path") << bad;
}

TEST(GitArgumentChecks, RemoteUrls) {
    EXPECT_EQ(validate_remote_url("  https://example.com/r.git \n").value(), "https://example.com/r.git");
    // The leading bytes are a no-break space, which is trimmed like an ASCII one; spaces inside
    // the path stay.
    EXPECT_EQ(validate_remote_url("\xC2\xA0/srv/repo with space").value(), "/srv/repo with space");
    // A "::" alone does not cause refusal: here it is part of an IPv6 address, and in the next
    // check no name stands before it.
    EXPECT_EQ(validate_remote_url("ssh://[::1]/repo").value(), "ssh://[::1]/repo");
    EXPECT_EQ(validate_remote_url("::thing").value(), "::thing");
    EXPECT_EQ(validate_remote_url(std::string(8192, 'a')).value().size(), 8192u);
    const std::string message = "Enter a valid Git remote URL or repository path";
    // Git takes "name::address" as a request to run a remote helper program, and a leading dash
    // could be read as an option. The last control character is U+0085, written as two literals
    // because "b" would otherwise join the hex escape. The length limit includes 8192 bytes, so
    // 8193 fails.
    for (auto bad : {"ext::sh -c evil"s, "fd_-9::x"s, "   "s, "-u"s, "a\tb"s, "a\nb"s, "a\0b"s, "a\xC2\x85" "b"s,
                     std::string(8193, 'a')})
        EXPECT_EQ(validate_remote_url(bad).error(), message) << bad;
}

TEST(GitTextRules, WhiteSpaceControlsAndLines) {
    EXPECT_EQ(trim_white_space("\xE3\x80\x80 x y\t\xE2\x80\xA8"), "x y");
    EXPECT_EQ(trim_white_space(" \n "), "");
    for (char32_t c : {U'\0', U' ', U'\x7f', U'\x9f', U'\xa0', U'\u1680', U'\u2000', U'\u200a', U'\u2028', U'\u202f',
                       U'\u205f', U'\u3000'})
        EXPECT_TRUE(is_space_or_control(c)) << static_cast<unsigned>(c);
    // U+200B, the zero-width space, comes right after U+200A in the accepted list but does not
    // count as a space.
    for (char32_t c : {U'a', U'\u200b', U'\u00e9'}) EXPECT_FALSE(is_space_or_control(c)) << static_cast<unsigned>(c);
    // CR LF counts as one line end and an empty line in the middle is kept, but a final newline
    // adds no empty line.
    EXPECT_EQ(split_lines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(split_lines("a\n"), std::vector<std::string>{"a"});
    EXPECT_TRUE(split_lines("").empty());
}

TEST(GitOutputText, SuccessFailureAndSignal) {
    using process::ExitStatus;
    // Folds both outcomes into one string, so each check also shows whether the call succeeded.
    auto text = [](ExitStatus status, std::string out, std::string err) {
        auto result = output_text(GitOutput{status, std::move(out), std::move(err)});
        return result ? "ok:" + result.value() : "error:" + result.error();
    };
    // On success standard output keeps its white space and standard error is dropped.
    EXPECT_EQ(text({}, " kept \n", "ignored"), "ok: kept \n");
    EXPECT_EQ(text({}, "bad \xFF byte", ""), "ok:bad \xEF\xBF\xBD byte");
    // On failure the message is the trimmed standard error, then the trimmed standard output if
    // that is blank, and last the exit status. For a signaled process, code holds the signal
    // number.
    EXPECT_EQ(text({.code = 1}, " out ", " err \n"), "error:err");
    EXPECT_EQ(text({.code = 1}, " out \n", " \n"), "error:out");
    EXPECT_EQ(text({.code = 128}, "", " "), "error:Git command failed (exit status: 128)");
    EXPECT_EQ(text({.signaled = true, .code = 9}, "", ""), "error:Git command failed (signal: 9 (SIGKILL))");
    EXPECT_EQ(text({.signaled = true, .code = 6, .core_dumped = true}, "", ""),
              "error:Git command failed (signal: 6 (SIGABRT) (core dumped))");
}

TEST(GitPushErrors, AuthenticationPhrasesChooseThePrefix) {
    const std::string auth = "Git authentication failed. Configure credentials or SSH access in the terminal, then retry. ";
    const std::string other = "Git push failed: ";
    struct Case {
        std::string message, prefix;
    };
    // Matching ignores case, and the lower-casing has to cover more than ASCII for the Kelvin sign
    // to match. That literal is split because "e" is a hex digit and would extend the escape
    // before it.
    const Case cases[] = {
        {"git@host: Permission denied (publickey).", auth},
        {"remote: AuthENTICATION failed for 'https://x'", auth},
        {"fatal: could not read Username for 'https://x': terminal prompts disabled", auth},
        {"Host \xE2\x84\xAA" "ey verification failed.", auth},  // the Kelvin sign lower-cases to "k"
        {"! [rejected] main -> main (non-fast-forward)", other},
        {"Git command timed out", other},
    };
    // Git's own message follows the prefix unchanged, in its original case.
    for (const auto& c : cases) EXPECT_EQ(push_error(c.message), c.prefix + c.message);
}

TEST(GitDiffCut, LimitAndCharacterBoundary) {
    // A text of exactly the limit is still complete; the cut starts one byte later.
    EXPECT_EQ(cut_diff_text(std::string(diff_text_limit, 'a')).truncated, false);
    auto cut = cut_diff_text(std::string(300'000, 'a'));
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.text.size(), diff_text_limit);
    // A three-byte character over byte 262,144 is left out whole.
    auto straddling = cut_diff_text(std::string(diff_text_limit - 1, 'a') + "\xE2\x82\xAC" + "tail");
    EXPECT_TRUE(straddling.truncated);
    // The result is one byte shorter than the limit, since keeping part of the character would
    // leave invalid UTF-8.
    EXPECT_EQ(straddling.text, std::string(diff_text_limit - 1, 'a'));
}

}  // namespace
