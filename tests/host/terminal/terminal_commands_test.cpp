/*
 * Drives the terminal commands through a headless application, from argument checks to real
 * shells. Tables of cases pin the exact error texts, the order of the checks, and the folder and
 * shell that a start reports. The fixture points HOME and SHELL at known values before each test,
 * and the cases change them for the whole process. The last test breaks the session registry on
 * purpose and then has to end the remaining shell itself.
 */
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "terminal_fixture.hpp"

using namespace kestrine;

namespace {

using TerminalCommands = test_support::TerminalFixture;

// The JSON form in which a page passes a channel; the recorder files messages under this number.
Json on_event(long long channel) { return {{"__channel", channel}}; }

struct Refusal {
    std::string window;
    std::string command;
    Json args;
    std::string error;
};

TEST_F(TerminalCommands, RefusesBadCallsWithTheirOwnText) {
    const std::string main_only = "Terminal commands are available only to the main application view";
    const std::string bad_id = "Invalid terminal identifier";
    const std::string bad_size = "Invalid terminal dimensions";
    // Each create uses channel 9, so one look at that channel after the loop shows whether a
    // refused create sent anything. The sizes are plain ints so that a value too big for the
    // command, such as 70000, can be passed.
    auto create_args = [](Json id, int cols, int rows) {
        return Json{{"id", id}, {"cols", cols}, {"rows", rows}, {"onEvent", on_event(9)}};
    };
    // The bad values sit just past the limits: an id of 161 characters where 160 pass, 1 or 1001
    // columns where 2 to 1000 pass, 0 or 501 rows where 1 to 500 pass, and input of 1048577 bytes
    // where 1048576 pass. The 70000 columns exceed the 65535 a u16 can hold, so that call fails
    // while its arguments are read, with a different text from 1001.
    const std::vector<Refusal> refusals{
        // Another window is refused first, whatever else is wrong.
        {"canvas", "terminal_create", create_args("bad id", 1, 0), main_only},
        {"canvas", "terminal_write", {{"id", "x"}, {"data", std::string(1048577, 'a')}}, main_only},
        {"canvas", "terminal_resize", {{"id", "x"}, {"cols", 1}, {"rows", 0}}, main_only},
        {"canvas", "terminal_close", {{"id", "x"}}, main_only},
        {"main", "terminal_create", create_args("", 80, 24), bad_id},
        {"main", "terminal_create", create_args(std::string(161, 'a'), 80, 24), bad_id},
        {"main", "terminal_create", create_args("a.b", 80, 24), bad_id},
        {"main", "terminal_create", create_args("a b", 80, 24), bad_id},
        {"main", "terminal_create", create_args("\xc3\xa4", 80, 24), bad_id},
        {"main", "terminal_create", create_args("ok", 1, 24), bad_size},
        {"main", "terminal_create", create_args("ok", 80, 0), bad_size},
        {"main", "terminal_create", create_args("ok", 1001, 24), bad_size},
        {"main", "terminal_create", create_args("ok", 80, 501), bad_size},
        {"main", "terminal_resize", {{"id", "nobody"}, {"cols", 2}, {"rows", 501}}, bad_size},
        // The length test comes before the lookup.
        {"main", "terminal_write", {{"id", "nobody"}, {"data", std::string(1048577, 'a')}}, "Terminal input is too large"},
        {"main", "terminal_write", {{"id", "nobody"}, {"data", "ls\n"}}, "Terminal is no longer running"},
        {"main", "terminal_resize", {{"id", "nobody"}, {"cols", 80}, {"rows", 24}}, "Terminal is no longer running"},
        // Missing or mistyped arguments never reach the body.
        {"main", "terminal_create", create_args("ok", 70000, 24),
         "invalid args `cols` for command `terminal_create`: invalid value: integer `70000`, expected u16"},
        {"main", "terminal_write", {{"id", "x"}},
         "invalid args `data` for command `terminal_write`: command terminal_write missing required key data"},
        {"main", "terminal_create", {{"id", "ok"}, {"cols", 80}, {"rows", 24}},
         "invalid args `onEvent` for command `terminal_create`: command terminal_create missing required key onEvent"},
    };
    for (const auto& refusal : refusals) {
        auto answer = call(refusal.command, refusal.args, refusal.window);
        ASSERT_FALSE(answer) << refusal.command << " " << refusal.args.dump();
        EXPECT_EQ(answer.error(), refusal.error) << refusal.command << " " << refusal.args.dump();
    }
    EXPECT_TRUE(recorder->messages(9).empty());
}

// The counterpart of the refusals above: the smallest and largest permitted sizes, the longest id,
// and an id that mixes the permitted kinds of characters.
TEST_F(TerminalCommands, AcceptsTheLimitsThemselves) {
    const std::string longest_id(160, 'Z');
    ASSERT_TRUE(call("terminal_create",
                     {{"id", longest_id}, {"cols", 2}, {"rows", 1}, {"onEvent", on_event(1)}}));
    EXPECT_TRUE(call("terminal_resize", {{"id", longest_id}, {"cols", 1000}, {"rows", 500}}));
    EXPECT_TRUE(call("terminal_create", {{"id", "A-z_09"}, {"cols", 1000}, {"rows", 500}, {"onEvent", on_event(2)}}));
    // Exactly 1 MiB is accepted: lines that `cat` swallows.
    ASSERT_TRUE(write("A-z_09", "stty -echo; cat > /dev/null\n"));
    // Each line is 1023 letters and a newline, 1024 bytes, so 1024 lines make exactly 1048576.
    // Short lines matter because a terminal in line mode holds only a limited length before it
    // needs a newline.
    std::string mebibyte;
    while (mebibyte.size() < 1048576) mebibyte += std::string(1023, 'q') + "\n";
    // Holds the exact size and the closing newline even if the line length above is changed.
    mebibyte.resize(1048576);
    mebibyte.back() = '\n';
    EXPECT_TRUE(write("A-z_09", mebibyte));
    // Closing an unknown id succeeds with null, unlike writing to it or resizing it.
    EXPECT_EQ(call("terminal_close", {{"id", "never-created"}}).value(), nullptr);
}

// The last field has two uses: the shell's short name after a good start, or the full error text
// when `expected_cwd` is empty.
struct StartCase {
    std::string name;
    Json cwd;
    std::optional<std::string> shell;  // nothing: SHELL unset
    std::string expected_cwd;          // "" when the start fails
    std::string expected_shell_or_error;
};

TEST_F(TerminalCommands, ResolvesTheFolderAndTheShell) {
    std::filesystem::create_directories(folder / "work");
    std::filesystem::create_directory_symlink(folder / "work", folder / "linked");
    std::ofstream(folder / "plain.txt") << "x";
    const std::string here = folder.string();
    const std::string not_usable = "Terminal directory does not exist or is not absolute: ";
    // A null, empty or blank cwd means the home folder, which the fixture sets to `folder`. Other
    // text is used untrimmed: a blank before the path makes it relative, so it is refused with the
    // blank still in the message. In the NUL case the length 5 counts the NUL and "junk"; the part
    // before it is an existing folder, so stopping there would wrongly succeed. A shell that is
    // unset, relative or a folder falls back to sh, while /usr/bin/dash is reported as "dash".
    const std::vector<StartCase> cases{
        {"absent cwd", nullptr, "/bin/sh", here, "sh"},
        {"empty cwd", "", "/bin/sh", here, "sh"},
        {"blank cwd", " \t", "/bin/sh", here, "sh"},
        {"given folder", here + "/work", "/bin/sh", here + "/work", "sh"},
        {"folder through a link, kept as given", here + "/linked", "/bin/sh", here + "/linked", "sh"},
        {"blank before the path", " " + here, "/bin/sh", "", not_usable + " " + here},
        {"relative path", "work", "/bin/sh", "", not_usable + "work"},
        {"file", here + "/plain.txt", "/bin/sh", "", not_usable + here + "/plain.txt"},
        {"missing folder", here + "/gone", "/bin/sh", "", not_usable + here + "/gone"},
        {"folder cut at a NUL byte", here + std::string("\0junk", 5), "/bin/sh", "",
         not_usable + here + std::string("\0junk", 5)},
        {"shell by relative name", nullptr, "dash", here, "sh"},
        {"shell that is a folder", nullptr, "/usr", here, "sh"},
        {"shell unset", nullptr, std::nullopt, here, "sh"},
        {"another shell", nullptr, "/usr/bin/dash", here, "dash"},
    };
    int channel = 0;
    for (const auto& start : cases) {
        // Set anew for each case, so one case's shell cannot carry over to the next.
        if (start.shell) ::setenv("SHELL", start.shell->c_str(), 1);
        else ::unsetenv("SHELL");
        // The channel is new each time, but the id is always "start", which is why a successful
        // start is closed at the end of the loop body.
        auto created = create("start", ++channel, start.cwd);
        if (start.expected_cwd.empty()) {
            ASSERT_FALSE(created) << start.name;
            EXPECT_EQ(created.error(), start.expected_shell_or_error) << start.name;
            continue;
        }
        ASSERT_TRUE(created) << start.name << ": " << created.error();
        EXPECT_EQ(created.value(), (Json{{"cwd", start.expected_cwd}, {"shell", start.expected_shell_or_error}}))
            << start.name;
        ASSERT_TRUE(call("terminal_close", {{"id", "start"}}));
    }
}

TEST_F(TerminalCommands, WithoutHomeAnAbsentFolderCannotBeChosen) {
    ::unsetenv("HOME");
    // The second create names its folder and succeeds, so a missing HOME matters only when the
    // folder has to be chosen.
    EXPECT_EQ(create("homeless", 1).error(), "Cannot determine the user's home directory");
    EXPECT_TRUE(create("homeless", 2, folder.string()));
}

TEST_F(TerminalCommands, BrokenRegistryIsNeverTouchedAgain) {
    ASSERT_TRUE(create("kept", 1));
    try {
        // The exception leaves the block while this lock is held, and that is what marks the
        // registry as broken. Throwing after the lock had been released would leave the registry
        // usable.
        auto sessions = state().registry()->sessions.lock();
        throw std::runtime_error("a holder fails while holding the registry");
    } catch (const std::runtime_error&) {
    }
    const std::string unavailable = "Terminal registry unavailable";
    EXPECT_EQ(create("new", 2).error(), unavailable);
    // The session "kept" still exists, so this error shows that the registry's state is tested
    // before the lookup.
    EXPECT_EQ(write("kept", "x").error(), unavailable);
    EXPECT_EQ(call("terminal_resize", {{"id", "kept"}, {"cols", 80}, {"rows", 24}}).error(), unavailable);
    EXPECT_EQ(call("terminal_close", {{"id", "kept"}}).error(), unavailable);
    state().close_all();  // does nothing, and does not fail
    // The session the broken registry still holds is ended by the test's own hand.
    auto sessions = state().registry()->sessions.lock();
    // The fixture's teardown relies on `close_all`, which does nothing now, so without this loop
    // the shell would not be stopped. Taking the lock directly still gives access to the sessions
    // of a broken registry.
    for (auto& [id, session] : *sessions) session->stop();
}

}  // namespace
