/*
 * Checks the four coding agent drivers through their shared CodingAgentDriver interface: fixed
 * answers and command lines first, then session ids read from output, then answers that depend on
 * files and environment. The drivers are constants shared by the tests, while the state that
 * changes lies outside them, in the home folder, PATH, HOME and OPENAI_API_KEY. Tests therefore
 * arrange that state first and ask the driver afterwards, often several times as the state
 * changes. Argument lists are also run through the real getopt program, which shows how a
 * command-line parser would split them into options and operands.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "commands/process_plugin/drivers/agy.hpp"
#include "commands/process_plugin/drivers/claude.hpp"
#include "commands/process_plugin/drivers/codex.hpp"
#include "commands/process_plugin/drivers/cursor.hpp"
#include "tool_fixture.hpp"

using namespace kestrine;
using namespace kestrine::process_plugin;
using namespace kestrine::process_plugin::drivers;
using test_support::FakeToolsTest;
using Args = std::vector<std::string>;

namespace {

// One object per driver serves the whole file. This works because a driver answers from the
// current environment and files at each call, so a change made by a test shows up in the next
// answer of the same object.
const ClaudeCodeDriver claude;
const CodexDriver codex;
const CursorDriver cursor;
const AgyDriver agy;

const CodingAgentDriver* const all_drivers[] = {&agy, &claude, &codex, &cursor};

// Collects one answer per driver, keyed by id, so a test compares all four at once and also
// notices when a change meant for one tool signs in another.
std::map<std::string, bool> signed_in() {
    std::map<std::string, bool> states;
    for (const auto* driver : all_drivers) states[driver->id()] = driver->is_authenticated();
    return states;
}

TEST(DriverTable, FixedAnswers) {
    struct Case {
        // A reference lets the table hold different driver classes behind the base type; the
        // file-level objects it refers to outlive the table.
        const CodingAgentDriver& driver;
        std::string id, display_name;
        bool resumes;
        std::uint64_t timeout;
    };
    const Case cases[] = {
        {claude, "claude", "Claude Code", true, 0},
        {codex, "codex", "OpenAI Codex CLI", false, 300},
        {cursor, "cursor", "Cursor", false, 60},
        {agy, "agy", "Antigravity CLI", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.driver.id(), c.id);
        EXPECT_EQ(c.driver.display_name(), c.display_name);
        EXPECT_EQ(c.driver.supports_session_resume(), c.resumes);
        EXPECT_EQ(c.driver.default_timeout_secs(), c.timeout);
    }
}

TEST(DriverTable, RunArguments) {
    struct Case {
        const CodingAgentDriver& driver;
        std::optional<std::string> session;
        Args expected;
    };
    // Each driver appears with and without a session. Claude and agy put the session option before
    // the rest, while codex and cursor, which report no resume support, give the same arguments
    // for "conv-7" as for none. Cursor takes only the folder, so "fix it" is absent from its
    // lists.
    const Case cases[] = {
        {claude, std::nullopt, {"--print", "--", "fix it"}},
        {claude, "conv-7", {"--resume", "conv-7", "--print", "--", "fix it"}},
        {codex, std::nullopt, {"--full-auto", "--quiet", "--", "fix it"}},
        {codex, "conv-7", {"--full-auto", "--quiet", "--", "fix it"}},
        {cursor, std::nullopt, {"/projects/app"}},
        {cursor, "conv-7", {"/projects/app"}},
        {agy, std::nullopt, {"--dangerously-skip-permissions", "--print", "--", "fix it"}},
        {agy, "conv-7", {"--conversation", "conv-7", "--dangerously-skip-permissions", "--print", "--", "fix it"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver.id() + " session " + c.session.value_or("none"));
        EXPECT_EQ(c.driver.build_run_args("fix it", "/projects/app", c.session), c.expected);
    }
}

// The arguments as a command-line reader of the usual conventions reads them (util-linux
// getopt, told the tool's own options): its options, then its operands.
struct ReadArgs {
    Args options, operands;
};

// Runs getopt in a child process and splits its printed line back into words. An empty result
// means that getopt refused the arguments or could not be run.
std::optional<ReadArgs> read_as_tool(const std::string& long_options, const Args& args) {
    // The last "--" ends getopt's own options, so what follows is the text to parse. Only p is
    // declared as a short option, which means a prompt "-x" read as an option makes getopt fail,
    // and -q keeps its error message quiet.
    std::vector<std::string> argv{"getopt", "-q", "-o", "p", "-l", long_options, "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // These pointers refer to the strings inside argv, so argv must not grow or change from here
    // until the child has called execvp.
    for (auto& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    // The child writes to out[1] and the parent reads from out[0]. The parent must close its own
    // copy of out[1] before reading, or the read loop would never see the end of the output.
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::execvp("getopt", pointers.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string printed;
    char buffer[4096];
    // Reads to the end before waitpid, so a child with more output than the pipe holds is not left
    // blocked while the parent waits for it. A result of 0 (end) or -1 (error) stops the loop.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The same test catches a child killed by a signal and the exit code 127 used when execvp
    // cannot start getopt.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;  // an option it does not know
    // getopt prints each word in single quotes (the prompts here hold none), options first, then --.
    ReadArgs read;
    bool operands = false;
    for (std::size_t at = 0; at < printed.size();) {
        if (printed[at] == ' ' || printed[at] == '\n') {
            ++at;
            continue;
        }
        std::string word;
        // A quoted word may contain spaces, so it runs to the closing quote. For 'fix it' starting
        // at 0, the closing quote is at 7, the word is the 6 characters from 1, and reading goes
        // on at 8.
        if (printed[at] == '\'') {
            auto end = printed.find('\'', at + 1);
            word = printed.substr(at + 1, end - at - 1);
            at = end + 1;
        } else {
            auto end = printed.find_first_of(" \n", at);
            word = printed.substr(at, end - at);
            at = end;
        }
        // Only the first "--" is the separator. For the prompt "--" getopt prints --print -- '--':
        // the first one switches to operands, and the second, arriving after the switch, is stored
        // as an operand.
        if (!operands && word == "--") operands = true;
        else (operands ? read.operands : read.options).push_back(word);
    }
    return read;
}

// A prompt, which may come from agent output, never becomes an option of the tool:
// above all it never switches off the tool's permission checks.
TEST(DriverTable, APromptIsAlwaysTheToolsOperand) {
    struct Tool {
        const CodingAgentDriver& driver;
        // In getopt's syntax a trailing colon means that the option takes a value, so "resume:"
        // makes conv-7 part of the options instead of an operand. The permission option is
        // declared for each tool here, so getopt would accept it from a prompt and the comparison
        // of options has to reveal it.
        std::string long_options;
        std::optional<std::string> session;
        Args own_options;
    };
    const Tool tools[] = {
        {claude, "print,resume:,dangerously-skip-permissions", "conv-7", {"--resume", "conv-7", "--print"}},
        {codex, "full-auto,quiet,dangerously-skip-permissions", std::nullopt, {"--full-auto", "--quiet"}},
        {agy, "print,conversation:,dangerously-skip-permissions", "conv-7",
         {"--conversation", "conv-7", "--dangerously-skip-permissions", "--print"}},
    };
    // These cover an undeclared short option, a declared long one, the separator itself, a lone
    // dash, and a dash after a space, which must stay within one word.
    const std::string prompts[] = {"-x", "--dangerously-skip-permissions", "--", "-", "a -b"};
    for (const auto& tool : tools) {
        for (const auto& prompt : prompts) {
            SCOPED_TRACE(tool.driver.id() + " prompt " + prompt);
            auto read = read_as_tool(tool.long_options, tool.driver.build_run_args(prompt, "/projects/app", tool.session));
            // ASSERT leaves the test here on an empty result, because the next lines dereference
            // it.
            ASSERT_TRUE(read) << "the tool would refuse an option of the prompt";
            EXPECT_EQ(read->options, tool.own_options);
            EXPECT_EQ(read->operands, Args{prompt});
        }
    }
    // Cursor is given the folder only; a folder that starts with "-" is still the same folder.
    for (const auto& prompt : prompts) {
        SCOPED_TRACE("cursor prompt " + prompt);
        // The first entry spells out the pair type so that the list has a type for the other two.
        // A folder "-x" is expected as "./-x", which names the same place but no longer begins
        // with a dash.
        for (const auto& [cwd, operand] : {std::pair<std::string, std::string>{"/projects/app", "/projects/app"},
                                           {"-x", "./-x"}, {"--dangerously-skip-permissions", "./--dangerously-skip-permissions"}}) {
            auto read = read_as_tool("", cursor.build_run_args(prompt, cwd, std::nullopt));
            ASSERT_TRUE(read);
            EXPECT_TRUE(read->options.empty());
            EXPECT_EQ(read->operands, Args{operand});
        }
    }
}

TEST(ClaudeSessionId, LastMatchingLineWins) {
    struct Case {
        std::string output;
        std::optional<std::string> id;
    };
    // The prefixes "Session ID:" and "session:" are matched with exact case at the start of a
    // line, once surrounding whitespace is removed; that includes the no-break space (C2 A0) and
    // the ideographic space (E3 80 80). Either prefix can override the other, as the later line
    // counts. A line with no id after the prefix is skipped, so "session: kept" survives the empty
    // "Session ID:" below it.
    const Case cases[] = {
        {"", std::nullopt},
        {"working...\nSession ID: abc-123\n", "abc-123"},
        {"Session ID: first\nmore output\nsession: second\n", "second"},
        {"session: first\nSession ID: second", "second"},
        {"session: kept\nSession ID:\n\n", "kept"},
        {"   Session ID:   spaced id  \r\n", "spaced id"},
        {"\tsession: tabbed\r\n", "tabbed"},
        {"\xC2\xA0Session ID: wide\xE3\x80\x80\n", "wide"},
        {"SESSION ID: shouting\nSession id: lower\nSession: capital\n", std::nullopt},
        {"Session ID:\n", std::nullopt},
        {"the Session ID: inside\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(claude.extract_session_id_from_stdout(c.output), c.id);
        // Claude resolves its session from the output alone, so both calls must agree, including
        // when there is no id.
        EXPECT_EQ(claude.resolve_session_id(c.output), c.id);
    }
}

TEST(ClaudeSessionId, OtherDriversPrintNone) {
    // The sample line is one that claude would accept, so an empty answer shows that these drivers
    // do not parse the output at all.
    const CodingAgentDriver* const silent[] = {&codex, &cursor, &agy};
    for (const auto* driver : silent)
        EXPECT_EQ(driver->extract_session_id_from_stdout("Session ID: abc\n"), std::nullopt) << driver->id();
}

class DriverFilesTest : public FakeToolsTest {
protected:
    // Sets access and modification time to whole seconds since the epoch, on a symbolic link
    // itself if the path is one. A failed ASSERT returns only from this helper, so the calling
    // test carries on with the failure recorded.
    void set_mtime(const std::filesystem::path& path, long seconds) {
        timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
};

TEST_F(DriverFilesTest, SignInStates) {
    struct Case {
        std::string name;
        std::function<void(DriverFilesTest&)> prepare;
        std::map<std::string, bool> expected;
    };
    // Every row lists all four drivers, so side effects show. For codex an OPENAI_API_KEY that is
    // set but empty counts as signed in, while one that is not valid UTF-8 does not. For agy any
    // entry in .config/agy is enough, even settings.toml, but an empty folder or a plain file of
    // that name is not.
    const Case cases[] = {
        {"empty home", [](auto&) {}, {{"agy", false}, {"claude", false}, {"codex", false}, {"cursor", false}}},
        {"claude folder", [](auto& t) { t.folder_in_home(".claude"); },
         {{"agy", false}, {"claude", true}, {"codex", false}, {"cursor", false}}},
        {"openai file", [](auto& t) { t.in_home(".openai"); },
         {{"agy", false}, {"claude", false}, {"codex", true}, {"cursor", false}}},
        {"empty api key", [](auto&) { ::setenv("OPENAI_API_KEY", "", 1); },
         {{"agy", false}, {"claude", false}, {"codex", true}, {"cursor", false}}},
        {"api key not UTF-8", [](auto&) { ::setenv("OPENAI_API_KEY", "\xff", 1); },
         {{"agy", false}, {"claude", false}, {"codex", false}, {"cursor", false}}},
        {"cursor support folder", [](auto& t) { t.folder_in_home("Library/Application Support/Cursor"); },
         {{"agy", false}, {"claude", false}, {"codex", false}, {"cursor", true}}},
        {"agy credentials.json", [](auto& t) { t.in_home(".config/agy/credentials.json"); },
         {{"agy", true}, {"claude", false}, {"codex", false}, {"cursor", false}}},
        {"agy credentials", [](auto& t) { t.folder_in_home(".config/agy/credentials"); },
         {{"agy", true}, {"claude", false}, {"codex", false}, {"cursor", false}}},
        {"agy auth.json", [](auto& t) { t.in_home(".config/agy/auth.json"); },
         {{"agy", true}, {"claude", false}, {"codex", false}, {"cursor", false}}},
        {"agy token.json", [](auto& t) { t.in_home(".config/agy/token.json"); },
         {{"agy", true}, {"claude", false}, {"codex", false}, {"cursor", false}}},
        {"agy unrelated file", [](auto& t) { t.in_home(".config/agy/settings.toml"); },
         {{"agy", true}, {"claude", false}, {"codex", false}, {"cursor", false}}},
        {"agy empty folder", [](auto& t) { t.folder_in_home(".config/agy"); },
         {{"agy", false}, {"claude", false}, {"codex", false}, {"cursor", false}}},
        {"agy config is a file", [](auto& t) { t.in_home(".config/agy", "x"); },
         {{"agy", false}, {"claude", false}, {"codex", false}, {"cursor", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Home and the key are reset before each row, since rows share one fixture and a leftover
        // from an earlier one would change the expected answers.
        std::filesystem::remove_all(home());
        std::filesystem::create_directories(home());
        ::unsetenv("OPENAI_API_KEY");
        c.prepare(*this);
        EXPECT_EQ(signed_in(), c.expected);
    }
}

// Every sign-in mark and a home copy of agy exist on disk before HOME is removed, so the negative
// answers come from the missing variable and not from missing files.
TEST_F(DriverFilesTest, UnsetHomeLeavesOnlyTheApiKey) {
    folder_in_home(".claude");
    in_home(".openai");
    folder_in_home("Library/Application Support/Cursor");
    in_home(".config/agy/credentials.json");
    in_home(".local/bin/agy");
    ::unsetenv("HOME");
    EXPECT_EQ(signed_in(), (std::map<std::string, bool>{
                               {"agy", false}, {"claude", false}, {"codex", false}, {"cursor", false}}));
    EXPECT_EQ(agy.find_binary(), std::nullopt);
    ::setenv("OPENAI_API_KEY", "sk-test", 1);
    EXPECT_TRUE(codex.is_authenticated());
    // The PATH lookup does not need HOME, so agy is found again once it is in bin().
    tool("agy", "exit 0\n");
    EXPECT_EQ(agy.find_binary(), bin() / "agy");
}

TEST_F(DriverFilesTest, RelativeHomeCountsAsUnset) {
    folder_in_home(".claude");
    auto previous = std::filesystem::current_path();
    // The relative value is resolved against the working directory, hence the move to the parent
    // of home(). The working directory belongs to the whole process and has to be put back for
    // later tests; EXPECT, unlike ASSERT, lets that last step run after a failure.
    std::filesystem::current_path(home().parent_path());
    ::setenv("HOME", "home", 1);
    EXPECT_FALSE(claude.is_authenticated());
    std::filesystem::current_path(previous);
}

TEST_F(DriverFilesTest, BinaryLookupOnPath) {
    auto second = scratch("bin2");
    ::setenv("PATH", (bin().string() + ":relative:" + second.string()).c_str(), 1);
    // A file without execute permission does not end the search, so claude is found in the second
    // folder. The codex entry is a directory, which does not count as a program either.
    test_support::write_file(bin() / "claude", "not executable");
    test_support::write_script(second / "claude", "exit 0\n");
    std::filesystem::create_directories(bin() / "codex");
    tool("cursor", "exit 0\n");
    EXPECT_EQ(claude.find_binary(), second / "claude");
    EXPECT_EQ(codex.find_binary(), std::nullopt);
    EXPECT_EQ(cursor.find_binary(), bin() / "cursor");
    ::unsetenv("PATH");
    EXPECT_EQ(cursor.find_binary(), std::nullopt);
}

// Each step adds a place that ranks above the earlier ones without removing them, which proves the
// order: PATH first, then .local/bin, then bin in the home folder.
TEST_F(DriverFilesTest, AgyFallsBackToHomeFolders) {
    EXPECT_EQ(agy.find_binary(), std::nullopt);
    in_home("bin/agy");
    EXPECT_EQ(agy.find_binary(), home() / "bin/agy");
    in_home(".local/bin/agy");
    EXPECT_EQ(agy.find_binary(), home() / ".local/bin/agy");
    tool("agy", "exit 0\n");
    EXPECT_EQ(agy.find_binary(), bin() / "agy");
}

TEST_F(DriverFilesTest, CursorFoundInApplications) {
    auto root = scratch("root");
    // A scratch folder stands in for the file system root, so the result does not depend on
    // whether Cursor is installed on the machine running the test.
    const CursorDriver installed(root);
    EXPECT_EQ(installed.find_binary(), std::nullopt);
    // Joining paths drops the left side when the right side is absolute, so application_binary has
    // to be relative for this file to land under root.
    test_support::write_file(root / CursorDriver::application_binary);
    EXPECT_EQ(installed.find_binary(), root / CursorDriver::application_binary);
    tool("cursor", "exit 0\n");
    EXPECT_EQ(installed.find_binary(), bin() / "cursor");
}

TEST_F(DriverFilesTest, StatusOfMissingAndInstalledTools) {
    folder_in_home(".claude");
    in_home(".openai");
    tool("codex", "exit 0\n");
    // The .claude folder exists, yet authenticated is false: status() reports a tool that is not
    // installed as not signed in, whatever is_authenticated() finds.
    EXPECT_EQ(claude.status(), (DriverStatus{.id = "claude",
                                             .display_name = "Claude Code",
                                             .installed = false,
                                             .authenticated = false,
                                             .enabled = true,
                                             .binary_path = std::nullopt}));
    EXPECT_EQ(codex.status(), (DriverStatus{.id = "codex",
                                            .display_name = "OpenAI Codex CLI",
                                            .installed = true,
                                            .authenticated = true,
                                            .enabled = true,
                                            .binary_path = (bin() / "codex").string()}));
    Json ordered = codex.status();
    // Comparing the dumped text also fixes the order of the keys, which comparing values would
    // not. The path goes through Json as well, so that it is escaped in the same way on both
    // sides.
    EXPECT_EQ(ordered.dump(), "{\"id\":\"codex\",\"display_name\":\"OpenAI Codex CLI\",\"installed\":true,"
                              "\"authenticated\":true,\"enabled\":true,\"binary_path\":" +
                                  Json((bin() / "codex").string()).dump() + "}");
    // A missing binary is written as an explicit null.
    EXPECT_TRUE(Json(claude.status())["binary_path"].is_null());
}

TEST_F(DriverFilesTest, AgyLatestConversation) {
    auto conversations = home() / ".config/agy/conversations";
    EXPECT_EQ(agy.read_latest_session_id(), std::nullopt) << "no configuration folder";
    std::filesystem::create_directories(home() / ".config/agy");
    EXPECT_EQ(agy.read_latest_session_id(), std::nullopt) << "no conversations folder";
    std::filesystem::create_directories(conversations);
    EXPECT_EQ(agy.read_latest_session_id(), std::nullopt) << "empty conversations folder";

    test_support::write_file(conversations / "newer.json");
    test_support::write_file(conversations / "older.json");
    // The times are set by hand because files written moments apart may carry equal times. A fresh
    // file has the current time, far later than these values, so each new entry gets its time
    // before the next read.
    set_mtime(conversations / "newer.json", 2'000'000);
    set_mtime(conversations / "older.json", 1'000'000);
    EXPECT_EQ(agy.read_latest_session_id(), "newer");
    set_mtime(conversations / "older.json", 3'000'000);
    EXPECT_EQ(agy.read_latest_session_id(), "older");

    // Only the last extension is removed, giving "conv.v2". Further down, a folder counts as a
    // conversation too, and ".hidden" keeps its full name because a leading dot does not start an
    // extension.
    test_support::write_file(conversations / "conv.v2.json");
    set_mtime(conversations / "conv.v2.json", 4'000'000);
    EXPECT_EQ(agy.read_latest_session_id(), "conv.v2");
    std::filesystem::create_directories(conversations / "folder-conv");
    set_mtime(conversations / "folder-conv", 5'000'000);
    EXPECT_EQ(agy.read_latest_session_id(), "folder-conv");
    test_support::write_file(conversations / ".hidden");
    set_mtime(conversations / ".hidden", 6'000'000);
    EXPECT_EQ(agy.read_latest_session_id(), ".hidden");
    EXPECT_EQ(agy.resolve_session_id("Session ID: printed\n"), ".hidden") << "the output plays no part";
}

}  // namespace
