/*
 * Lists real folders through the dir_list command and checks order, counts, entry details and
 * refusals; a last test covers file::lexical_parent, which works on path text alone. The tests
 * build small trees with the fixture's put() and path(), call the command by name and read the
 * JSON answer. Entry order is part of what is promised, so names_of() keeps it for comparison.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "commands/file/path_text.hpp"
#include "file_fixture.hpp"

using namespace kestrine;

namespace {

using DirList = test_support::FileFixture;

std::vector<std::string> names_of(const Json& listing) {
    std::vector<std::string> names;
    for (const auto& entry : listing["entries"]) names.push_back(entry["name"]);
    return names;
}

// Stamps access and modification time alike. AT_SYMLINK_NOFOLLOW makes a link take the time itself
// instead of passing it on to its target. A failed assertion here ends only this helper, and the
// calling test runs on.
void set_times(const std::string& path, long long seconds, long nanoseconds) {
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Of 2500 files, 2000 are returned, while total still says 2500 and truncated tells the page that
// the list is cut.
TEST_F(DirList, CapsTheListAtTwoThousandButCountsEverything) {
    for (int i = 0; i < 2500; ++i) put("many/f" + std::to_string(i), "");
    auto listing = call("dir_list", {{"dirPath", path("many")}, {"showHidden", false}}).value();
    EXPECT_EQ(listing["entries"].size(), 2000u);
    EXPECT_EQ(listing["total"], 2500);
    EXPECT_EQ(listing["truncated"], true);
}

// A leading dot makes an entry hidden. Without showHidden the total is 1, not 3, so hidden entries
// do not show up even as a number. With it, .git precedes .env because folders come first.
TEST_F(DirList, HiddenEntriesAreNeitherListedNorCountedUnlessAsked) {
    std::filesystem::create_directories(folder / "tree" / ".git");
    put("tree/.env", "KEY=1");
    put("tree/visible", "");
    auto plain = call("dir_list", {{"dirPath", path("tree")}, {"showHidden", false}}).value();
    EXPECT_EQ(names_of(plain), std::vector<std::string>{"visible"});
    EXPECT_EQ(plain["total"], 1);
    EXPECT_EQ(plain["truncated"], false);
    auto all = call("dir_list", {{"dirPath", path("tree")}, {"showHidden", true}}).value();
    EXPECT_EQ(names_of(all), (std::vector<std::string>{".git", ".env", "visible"}));
    EXPECT_EQ(all["entries"][0]["is_hidden"], true);
    EXPECT_EQ(all["entries"][1]["is_hidden"], true);
    EXPECT_EQ(all["entries"][2]["is_hidden"], false);
}

TEST_F(DirList, FoldersFirstThenLowerCasedNamesInByteOrder) {
    std::filesystem::create_directories(folder / "sorted" / "z");
    // The literal for "äb" is split in two because b is a hex digit and would otherwise be read as
    // part of the escape before it.
    for (const char* name : {"b", "A", "a.txt", "B", "abcd", "abc", "\xc3\x84pfel", "zeta", "\xc3\x84rger",
                             "\xc3\xa4" "b"})
        put(std::string("sorted/") + name, "");
    auto names = names_of(call("dir_list", {{"dirPath", path("sorted")}, {"showHidden", false}}).value());
    // Ten files and one folder. Since "b" and "B" must be two files, this count needs a file
    // system that tells upper and lower case apart.
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], "z");
    EXPECT_EQ(names[1], "A");
    // The dot has a lower byte value than any letter, so a.txt comes before abc, and abc before
    // abcd because it is the shorter prefix.
    EXPECT_EQ(names[2], "a.txt");
    EXPECT_EQ(names[3], "abc");
    EXPECT_EQ(names[4], "abcd");
    // Equal keys keep the order the folder gave them in.
    EXPECT_EQ((std::set<std::string>{names[5], names[6]}), (std::set<std::string>{"b", "B"}));
    // The umlaut names follow zeta because their first byte in UTF-8, 0xC3, is higher than that of
    // "z".
    EXPECT_EQ(names[7], "zeta");
    // Lower-cased with Unicode rules: "äb" < "äpfel" < "ärger" although "Ä" < "ä" as bytes.
    EXPECT_EQ(names[8], "\xc3\xa4" "b");
    EXPECT_EQ(names[9], "\xc3\x84pfel");
    EXPECT_EQ(names[10], "\xc3\x84rger");
}

// Builds one entry for each special case: a time with a fraction, a folder, a link to a folder, a
// time before 1970 and a name that is not valid UTF-8.
TEST_F(DirList, DescribesEachEntryItselfWithoutFollowingLinks) {
    auto file = put("entries/hello.txt", "hello");
    set_times(file, 1700000000, 123456789);
    std::filesystem::create_directories(folder / "entries" / "sub");
    std::filesystem::create_directory_symlink(folder / "entries" / "sub", folder / "entries" / "link");
    set_times(path("entries/link"), 1600000000, 0);
    set_times(put("entries/old", "x"), -100, 0);
    put(std::string("entries/bad\xff.txt"), "");

    // A trailing separator is not doubled in the entries' paths.
    auto listing = call("dir_list", {{"dirPath", path("entries") + "/"}, {"showHidden", false}}).value();
    std::map<std::string, Json> by_name;
    for (const auto& entry : listing["entries"]) by_name[entry["name"]] = entry;

    // The time is cut to whole milliseconds: 1700000000 s and 123456789 ns give 1700000000123.
    EXPECT_EQ(by_name["hello.txt"], (Json{{"name", "hello.txt"}, {"path", path("entries/hello.txt")},
                                          {"is_dir", false}, {"size", 5}, {"modified", 1700000000123ull},
                                          {"is_hidden", false}}));
    EXPECT_EQ(by_name["sub"]["is_dir"], true);
    EXPECT_EQ(by_name["sub"]["size"], 0);
    // A symbolic link's own size is the length of the target path stored in it, so that length is
    // expected here and not the folder's size.
    const auto target_length = (folder / "entries" / "sub").string().size();
    EXPECT_EQ(by_name["link"]["is_dir"], false);
    EXPECT_EQ(by_name["link"]["size"], target_length);
    EXPECT_EQ(by_name["link"]["modified"], 1600000000000ull);
    // The file is dated 100 seconds before 1970, which an unsigned count of milliseconds cannot
    // hold, so the answer is null.
    EXPECT_EQ(by_name["old"]["modified"], nullptr);
    const std::string replaced = "bad\xef\xbf\xbd.txt";
    ASSERT_TRUE(by_name.contains(replaced));
    // The replacement character goes into the path as well as the name, so this path no longer
    // spells the file's real bytes on disk.
    EXPECT_EQ(by_name[replaced]["path"], path("entries/" + replaced));
    EXPECT_EQ(listing["path"], path("entries") + "/");
    EXPECT_EQ(listing["parent"], folder.string());
}

// A missing folder, a dangling link and an empty path share one message, and an existing file gets
// another. Each text ends with the path exactly as it was sent, so the empty path leaves nothing
// after the colon.
TEST_F(DirList, RefusesWhatIsNotAFolderWithThePathAsSent) {
    auto file = put("plain.txt", "x");
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
    struct Case {
        std::string path;
        std::string error;
    };
    for (const auto& refusal : {Case{file, "不是目录: " + file},
                                Case{path("missing"), "目录不存在: " + path("missing")},
                                Case{path("dangling"), "目录不存在: " + path("dangling")},
                                Case{"", "目录不存在: "}}) {
        auto answer = call("dir_list", {{"dirPath", refusal.path}, {"showHidden", true}});
        ASSERT_FALSE(answer) << refusal.path;
        EXPECT_EQ(answer.error(), refusal.error);
    }
}

TEST_F(DirList, RootHasNoParentAndAnyWindowMayList) {
    auto root = call("dir_list", {{"dirPath", "/"}, {"showHidden", false}}, "canvas");
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(root.value()["parent"], nullptr);
    // Leaving out showHidden is an error; the command does not assume a default for it.
    EXPECT_EQ(call("dir_list", {{"dirPath", "/"}}).error(),
              "invalid args `showHidden` for command `dir_list`: command dir_list missing required key showHidden");
}

// No value and an empty string mean different things: "/" has no parent at all, while "docs" has
// the empty parent. Repeated separators and inner or trailing dots are skipped, so "/a//b//" gives
// "/a" and "a/b/." gives "a". A leading dot counts, and ".." is an ordinary last part that is
// dropped and not resolved, so "a/.." gives "a".
TEST(LexicalParent, IgnoresTrailingSeparatorsAndTouchesNothing) {
    struct Case {
        std::string path;
        std::optional<std::string> parent;
    };
    for (const auto& expected : {Case{"/", std::nullopt}, Case{"", std::nullopt}, Case{"/Users/me/", "/Users"},
                                 Case{"docs", ""}, Case{"/a", "/"}, Case{"a/b", "a"}, Case{"a/./b", "a"},
                                 Case{"./a", "."}, Case{".", ""}, Case{"a/..", "a"}, Case{"//a", "/"},
                                 Case{"/a//b//", "/a"}, Case{"/.", std::nullopt}, Case{"a/b/.", "a"}})
        EXPECT_EQ(file::lexical_parent(expected.path), expected.parent) << expected.path;
}

}  // namespace
