/*
 * Runs the coding-agent commands through a headless application, with small shell scripts
 * installed under the names of the command-line tools. SetUp joins the command table, an exit hook
 * and one shared manager to the application; a test writes a script with tool(), calls it through
 * run() or call(), and compares the JSON answer with what the script printed. The manager keeps
 * conversation ids and run counts between calls, so the order of runs within a test matters.
 * Counter and pid files written by the scripts show whether a tool ran at all or is still running.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "core/dispatcher.hpp"
#include "commands/process_plugin/drivers/codex.hpp"
#include "commands/process_plugin/manager.hpp"
#include "commands/process_plugin/process_plugin_commands.hpp"
#include "platform/headless/headless_app.hpp"
#include "platform/text.hpp"
#include "support/page_fixture.hpp"
#include "tool_fixture.hpp"

using namespace kestrine;
using namespace kestrine::process_plugin;
using test_support::read_file;
using Args = std::vector<std::string>;

namespace {

// Prints every argument as "arg=<value>", then a session line numbered by a counter file.
std::string echoing_tool(const std::filesystem::path& counter, const std::string& session_line) {
    // The counter file outlives the script, so n goes 1, 2, 3 over successive runs, and also
    // across a replaced script that uses the same file. The missing file of the first run counts
    // as 0. The session line is pasted in as shell code and may therefore use $n.
    return "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
           "n=$(/bin/cat '" + counter.string() + "' 2>/dev/null || echo 0)\n"
           "n=$((n+1))\n"
           "echo $n > '" + counter.string() + "'\n" + session_line + "\n";
}

// Waits until `predicate` holds, giving up after a generous bound.
template <class Predicate>
bool eventually(Predicate predicate) {
    // 2000 tries 10 ms apart make about 20 seconds at most; a condition that already holds returns
    // without sleeping.
    for (int i = 0; i < 2000; ++i) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A process that has exited, reaped or not.
bool process_gone(pid_t pid) {
    // An empty text means that /proc has no entry for the pid any more, so the process has been
    // reaped.
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    // The line reads "pid (name) state ...", and the name may itself contain spaces or brackets,
    // so the search takes the last ")". In "42 (sh) Z 1" that is index 6, and index 8 holds the
    // state Z.
    char state = stat[stat.rfind(')') + 2];
    // Z has exited but waits to be reaped, X is dead. Counting Z matters for a grandchild, which
    // some other process has to reap.
    return state == 'Z' || state == 'X';
}

// Codex with a one-second limit: the real five minutes are checked in the driver table.
class QuickCodexDriver : public drivers::CodexDriver {
public:
    std::uint64_t default_timeout_secs() const override { return 1; }
};

class CodingAgentCommandsTest : public test_support::FakeToolsTest {
protected:
    void SetUp() override {
        pages.add("/index.html", "main");
        context.pages = &pages.table();
        // "main" is the window that may call the agents; "canvas" exists to be refused.
        context.config.windows = {WindowOptions{.label = "main"}, WindowOptions{.label = "canvas"}};
        AppHooks hooks;
        // The table sits in a shared_ptr captured by the lambda, so copies of the hook share one
        // table and keep it alive.
        hooks.commands = [table = std::make_shared<CommandTable>(process_plugin_commands())](Application& a,
                                                                                             CommandCall& c) {
            return table->dispatch(a, c);
        };
        // Ends the runs under way when the application exits. Without this hook stopping the
        // application would leave a long-running tool to itself.
        hooks.run_event = [](Application& a, RunEvent event) {
            if (event == RunEvent::Exit) end_coding_agent_runs(a);
        };
        app = std::make_unique<headless::HeadlessApp>(context, std::move(hooks), AppPaths{});
        ASSERT_TRUE(app->start());
        // The application and the test hold the same manager, so a test can replace a driver in it
        // or call it directly even after the application has stopped.
        app->state().manage(ProcessPluginState{manager});
    }
    // The exit test has stopped the application by itself before this, so stop() is called twice
    // there.
    void TearDown() override { app->stop(); }

    // Returns at once with a future, which lets a test act while the tool is still running; call()
    // is the same with a wait for the answer.
    std::future<Result<Json>> call_async(const std::string& driver, const std::string& tool, Json args,
                                         const std::string& window = "main") {
        return app->call(window, "process_plugin_call", {{"driverId", driver}, {"tool", tool}, {"args", args}});
    }
    Result<Json> call(const std::string& driver, const std::string& tool, Json args,
                      const std::string& window = "main") {
        return call_async(driver, tool, std::move(args), window).get();
    }
    std::string error_of(const std::string& driver, const std::string& tool, Json args,
                         const std::string& window = "main") {
        auto outcome = call(driver, tool, std::move(args), window);
        // A call that succeeds against expectation comes back as "<ok> ..." with its value, so the
        // comparison fails and shows what was returned.
        return outcome.ok() ? "<ok> " + outcome.value().dump() : outcome.error();
    }
    Json run(const std::string& driver, Json args) {
        // Fills in the work folder only when the key is absent. A "cwd" that is present but null
        // passes through, which the test of relative folders relies on.
        if (!args.contains("cwd")) args["cwd"] = work().string();
        auto outcome = call(driver, "run", std::move(args));
        EXPECT_TRUE(outcome.ok()) << outcome.error();
        return outcome.ok() ? outcome.value() : Json();
    }
    Json status(const std::string& driver, const std::string& session = "default") {
        return call(driver, "status", {{"corvane_session", session}}).value();
    }
    // Recovers the arguments from the "arg=" lines that echoing_tool prints: "arg=--print" gives
    // "--print". It reads line by line, so it suits arguments without line breaks.
    static Args args_seen(const Json& result) {
        Args seen;
        std::istringstream lines(result["output"].get<std::string>());
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("arg=")) seen.push_back(line.substr(4));
        return seen;
    }
    std::filesystem::path counter() const { return scratch("counter"); }

    // The context points into the page table, and the application is built from the context.
    // Members are destroyed in reverse order, so the application, declared last, goes first while
    // the others still exist.
    test_support::PageFixture pages;
    AppContext context;
    std::shared_ptr<ProcessPluginManager> manager = std::make_shared<ProcessPluginManager>();
    std::unique_ptr<headless::HeadlessApp> app;
};

TEST_F(CodingAgentCommandsTest, ListDriversReportsTheFixtures) {
    tool("claude", "exit 0\n");
    tool("codex", "exit 0\n");
    // Marks claude as signed in. Codex has no such trace and is expected as installed but not
    // authenticated, while Cursor has a state file but no program and is expected as neither.
    folder_in_home(".claude");
    in_home(".local/bin/agy");
    in_home(".config/agy/token.json");
    in_home("Library/Application Support/Cursor/state");
    auto record = [](std::string id, std::string name, std::optional<std::filesystem::path> path, bool signed_in) {
        return Json{{"id", id},
                    {"display_name", name},
                    {"installed", path.has_value()},
                    {"authenticated", signed_in},
                    {"enabled", true},
                    {"binary_path", path ? Json(path->string()) : Json(nullptr)}};
    };
    // An array compares element by element, so this also fixes the order of the drivers, which is
    // alphabetical by id.
    Json expected = Json::array({
        record("agy", "Antigravity CLI", home() / ".local/bin/agy", true),
        record("claude", "Claude Code", bin() / "claude", true),
        record("codex", "OpenAI Codex CLI", bin() / "codex", false),
        record("cursor", "Cursor", std::nullopt, false),
    });
    auto listed = app->call("main", "process_plugin_list_drivers").get();
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed.value(), expected);
    // This one answer lists the keys in sorted order.
    auto sorted = [](const Json& record) { return Json(nlohmann::json(record)); };
    auto claude = call("claude", "driver_status", nullptr).value();
    EXPECT_EQ(claude, sorted(expected[1]));
    // Pins the key order directly: "authenticated" is first alphabetically, whereas the records
    // built above begin with "id".
    EXPECT_EQ(claude.begin().key(), "authenticated");
    EXPECT_EQ(call("cursor", "driver_status", {{"ignored", 1}}).value(), sorted(expected[3]));
}

TEST_F(CodingAgentCommandsTest, ListDriversWithNothingInstalled) {
    // The sign-in folder is there but the program isn't, and authenticated must still be false:
    // signing in counts only for an installed tool.
    folder_in_home(".claude");
    auto listed = app->call("main", "process_plugin_list_drivers").get();
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().size(), 4u);
    const char* order[] = {"agy", "claude", "codex", "cursor"};
    for (std::size_t i = 0; i < 4; ++i) {
        const Json& status = listed.value()[i];
        EXPECT_EQ(status["id"], order[i]);
        EXPECT_EQ(status["installed"], false);
        EXPECT_EQ(status["authenticated"], false);
        EXPECT_EQ(status["enabled"], true);
        EXPECT_TRUE(status["binary_path"].is_null());
    }
}

TEST_F(CodingAgentCommandsTest, CallErrors) {
    struct Case {
        std::string driver, tool;
        Json args;
        std::string error;
    };
    // The cases with two mistakes fix the order of the checks. "nope" with "Run" complains about
    // the tool, whose name is case-sensitive; "nope" with "run" and no prompt complains about the
    // prompt; only then come the driver and its installation. A prompt that isn't a string counts
    // as missing.
    const Case cases[] = {
        {"claude", "explode", {}, "Unknown tool: 'explode'. Available: run, reset, status, driver_status"},
        {"nope", "Run", {{"prompt", "x"}}, "Unknown tool: 'Run'. Available: run, reset, status, driver_status"},
        {"claude", "run", nullptr, "Missing 'prompt' argument"},
        {"claude", "run", {{"cwd", "/"}}, "Missing 'prompt' argument"},
        {"claude", "run", {{"prompt", 5}}, "Missing 'prompt' argument"},
        {"claude", "run", Json::array({"prompt"}), "Missing 'prompt' argument"},
        {"nope", "run", {}, "Missing 'prompt' argument"},
        {"nope", "driver_status", {}, "Unknown driver: nope"},
        {"claude", "run", {{"prompt", "x"}, {"cwd", "/"}}, "Claude Code is not installed or not found in PATH"},
        {"agy", "run", {{"prompt", "x"}}, "Antigravity CLI is not installed or not found in PATH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver + " " + c.tool + " " + c.args.dump());
        EXPECT_EQ(error_of(c.driver, c.tool, c.args), c.error);
    }
    // Leaving out the "args" key altogether fails earlier, while the command's arguments are
    // decoded, and so gives another message than an "args" that is null.
    auto missing_args = app->call("main", "process_plugin_call", {{"driverId", "claude"}, {"tool", "run"}}).get();
    ASSERT_FALSE(missing_args.ok());
    EXPECT_EQ(missing_args.error(), "invalid args `args` for command `process_plugin_call`: command "
                                    "process_plugin_call missing required key args");
}

TEST_F(CodingAgentCommandsTest, UnknownDriverListsTheRegisteredOnes) {
    std::string error = error_of("nope", "run", {{"prompt", "x"}});
    const std::string head = "Unknown driver: 'nope'. Available: ";
    ASSERT_TRUE(error.starts_with(head)) << error;
    std::set<std::string> ids;
    std::istringstream listed(error.substr(head.size()));
    // Splits at commas and drops one leading space. Collecting into a set leaves the order of the
    // ids open.
    for (std::string id; std::getline(listed, id, ',');) ids.insert(id.starts_with(' ') ? id.substr(1) : id);
    EXPECT_EQ(ids, (std::set<std::string>{"agy", "claude", "codex", "cursor"}));
    // The set would hide a repeated id; four distinct ids with exactly three commas mean that each
    // is listed once.
    EXPECT_EQ(std::count(error.begin(), error.end(), ','), 3);
}

TEST_F(CodingAgentCommandsTest, StatusAndResetWithoutRecords) {
    EXPECT_EQ(status("claude"), (Json{{"conv_id", nullptr}, {"driver_id", "claude"}, {"iterations", 0}}));
    // Status doesn't look the driver up: an unknown id gets the same empty record, not an error.
    EXPECT_EQ(status("unknown-driver"),
              (Json{{"conv_id", nullptr}, {"driver_id", "unknown-driver"}, {"iterations", 0}}));
    EXPECT_EQ(call("claude", "status", nullptr).value()["iterations"], 0);
    EXPECT_EQ(call("claude", "reset", {{"corvane_session", "never-used"}}).value(),
              (Json{{"message", "Session reset"}, {"success", true}}));
}

TEST_F(CodingAgentCommandsTest, ClaudeResumesAcrossRunsUntilReset) {
    tool("claude", echoing_tool(counter(), "echo \"Session ID: conv-$n\""));
    Json first = run("claude", {{"prompt", "hello"}});
    // The output shows the full command line. The "--" before the prompt keeps a prompt that
    // begins with a dash from being read as an option.
    EXPECT_EQ(first, (Json{{"exit_code", 0},
                           {"output", "arg=--print\narg=--\narg=hello\nSession ID: conv-1\n"},
                           {"session_id", "conv-1"},
                           {"success", true}}));
    // Naming the session "default" continues the run above, which named none, so both use the same
    // record. The id it prints, conv-2, then replaces conv-1.
    Json second = run("claude", {{"prompt", "again"}, {"corvane_session", "default"}});
    EXPECT_EQ(args_seen(second), (Args{"--resume", "conv-1", "--print", "--", "again"}));
    EXPECT_EQ(second["session_id"], "conv-2");

    Json recorded = status("claude");
    EXPECT_EQ(recorded["conv_id"], "conv-2");
    EXPECT_EQ(recorded["cwd"], work().string());
    EXPECT_EQ(recorded["driver_id"], "claude");
    EXPECT_EQ(recorded["iterations"], 2);
    // The value depends on the clock, so only its presence is checked.
    EXPECT_TRUE(recorded.contains("elapsed_secs"));

    ASSERT_TRUE(call("claude", "reset", {}).ok());
    EXPECT_EQ(status("claude")["iterations"], 0);
    // The reset removed the stored id, so "--resume" is gone although the script's own counter
    // goes on.
    EXPECT_EQ(args_seen(run("claude", {{"prompt", "fresh"}})), (Args{"--print", "--", "fresh"}));
}

TEST_F(CodingAgentCommandsTest, RunWithoutSessionLineStartsOverNextTime) {
    tool("claude", echoing_tool(counter(), "echo \"Session ID: conv-$n\""));
    run("claude", {{"prompt", "one"}});
    // The same tool name now gets a script without a session line. Its run still resumes conv-1,
    // because the id is read before the start, but afterwards the stored id is cleared and not
    // kept, so the third run begins anew.
    tool("claude", echoing_tool(counter(), "echo no session here"));
    Json second = run("claude", {{"prompt", "two"}});
    EXPECT_EQ(args_seen(second), (Args{"--resume", "conv-1", "--print", "--", "two"}));
    EXPECT_TRUE(second["session_id"].is_null());
    EXPECT_TRUE(status("claude")["conv_id"].is_null());
    EXPECT_EQ(args_seen(run("claude", {{"prompt", "three"}})), (Args{"--print", "--", "three"}));
}

TEST_F(CodingAgentCommandsTest, SessionsAreIndependent) {
    tool("claude", echoing_tool(counter(), "echo \"Session ID: conv-$n\""));
    auto conversations = home() / ".config/agy/conversations";
    std::filesystem::create_directories(conversations);
    // This tool prints no session line; its id comes from the name of a file in the conversations
    // folder. The times are set one second apart, 1000001 for agy-1 and 1000002 for agy-2, so
    // which one is newer doesn't depend on how fast the runs follow each other.
    tool("agy", echoing_tool(scratch("agy-counter"),
                             "/usr/bin/touch -d @$((1000000 + n)) '" + conversations.string() + "'/agy-$n.json"));

    run("claude", {{"prompt", "a"}});
    // Another session of the same driver starts without "--resume". Both sessions share the
    // counter file, so this one gets conv-2 while the default session keeps conv-1.
    EXPECT_EQ(args_seen(run("claude", {{"prompt", "b"}, {"corvane_session", "other"}})), (Args{"--print", "--", "b"}));
    Json agy_first = run("agy", {{"prompt", "c"}});
    EXPECT_EQ(args_seen(agy_first), (Args{"--dangerously-skip-permissions", "--print", "--", "c"}));
    EXPECT_EQ(agy_first["session_id"], "agy-1");
    EXPECT_EQ(args_seen(run("agy", {{"prompt", "d"}})),
              (Args{"--conversation", "agy-1", "--dangerously-skip-permissions", "--print", "--", "d"}));
    EXPECT_EQ(args_seen(run("claude", {{"prompt", "e"}})), (Args{"--resume", "conv-1", "--print", "--", "e"}));
    EXPECT_EQ(status("claude", "other")["conv_id"], "conv-2");
    EXPECT_EQ(status("agy")["conv_id"], "agy-2");
}

TEST_F(CodingAgentCommandsTest, CodexNeverResumesAndCursorGetsOnlyTheFolder) {
    // The script does print a session line, to show that for codex it is disregarded: the session
    // id stays null and the second run has no resume option.
    tool("codex", echoing_tool(counter(), "echo 'Session ID: ignored'"));
    tool("cursor", echoing_tool(scratch("cursor-counter"), ""));
    run("codex", {{"prompt", "one"}});
    Json second = run("codex", {{"prompt", "two"}});
    EXPECT_EQ(args_seen(second), (Args{"--full-auto", "--quiet", "--", "two"}));
    EXPECT_TRUE(second["session_id"].is_null());
    EXPECT_EQ(args_seen(run("cursor", {{"prompt", "ignored"}})), (Args{work().string()}));
}

TEST_F(CodingAgentCommandsTest, NonZeroAndSignalledExitsAreResults) {
    tool("codex", "echo partial\nexit 3\n");
    Json failed = run("codex", {{"prompt", "x"}});
    EXPECT_EQ(failed, (Json{{"exit_code", 3}, {"output", "partial\n"}, {"session_id", nullptr}, {"success", false}}));
    // A run that ends with a failure code is still a completed run and is counted, unlike a run
    // that timed out or could not start.
    EXPECT_EQ(status("codex")["iterations"], 1);

    // The shell kills itself, so there is no exit code to report and the field is null. What it
    // printed before is kept.
    tool("claude", "echo dying\nkill -9 $$\n");
    Json killed = run("claude", {{"prompt", "x"}});
    EXPECT_TRUE(killed["exit_code"].is_null());
    EXPECT_EQ(killed["success"], false);
    EXPECT_EQ(killed["output"], "dying\n");
}

TEST_F(CodingAgentCommandsTest, TimeOutEndsTheWholeGroup) {
    // The new driver has the same id as the registered one and takes its place in this test's
    // manager, so the call below meets the one-second limit.
    manager->register_driver(std::make_unique<QuickCodexDriver>());
    auto pids = scratch("pids");
    // The script closes its standard output and then sleeps on, so the end of the output arrives
    // long before the end of the process. The limit must therefore also cover the wait for the
    // exit. The background sleep is a grandchild that killing the shell alone would leave running.
    tool("codex", "echo before-close\n"
                  "exec >&-\n"
                  "/bin/sleep 300 &\n"
                  "echo $$ $! > '" + pids.string() + "'\n"
                  "/bin/sleep 300\n");
    EXPECT_EQ(error_of("codex", "run", {{"prompt", "x"}, {"cwd", work().string()}}),
              "OpenAI Codex CLI timed out after 1s");
    std::istringstream written(read_file(pids));
    pid_t shell = 0, grandchild = 0;
    written >> shell >> grandchild;
    // If the pids had not been written, both would be 0, for which /proc has no entry, and the
    // check below would pass without proving anything.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(eventually([&] { return process_gone(shell) && process_gone(grandchild); }));
    EXPECT_EQ(status("codex")["iterations"], 0) << "a failed run leaves the store alone";
}

TEST_F(CodingAgentCommandsTest, ApplicationExitEndsRunsUnderWay) {
    auto pid_file = scratch("pid");
    // exec replaces the shell under the same pid, so the pid in the file is that of the sleeping
    // process itself.
    tool("claude", "echo $$ > '" + pid_file.string() + "'\nexec /bin/sleep 300\n");
    auto pending = call_async("claude", "run", {{"prompt", "x"}, {"cwd", work().string()}});
    // Makes sure the tool is really running before the application stops; otherwise the stop could
    // come before the start and test something else.
    ASSERT_TRUE(eventually([&] { return !read_file(pid_file).empty(); }));
    pid_t pid = std::stoi(read_file(pid_file));
    app->stop();
    auto ended = pending.get();
    // The interrupted call still gets an ordinary result, with a null exit code because a signal
    // ended the process.
    ASSERT_TRUE(ended.ok()) << ended.error();
    EXPECT_TRUE(ended.value()["exit_code"].is_null());
    // Checked once without polling: the process must already be gone by the time the result is
    // delivered.
    EXPECT_TRUE(process_gone(pid));
    // Goes to the manager directly because the application has stopped. After the exit it refuses
    // to start further runs.
    EXPECT_EQ(manager->execute("claude", "default", "late", work().string()).error(),
              "Failed to spawn Claude Code: the application is exiting");
}

TEST_F(CodingAgentCommandsTest, StandardErrorFloodDoesNotStall) {
    // Writes 8 MiB to standard error, far more than a pipe holds. If that stream were a pipe
    // nobody emptied, head would block and "done" would not be printed.
    tool("claude", "/usr/bin/head -c 8388608 /dev/zero >&2\necho done\n");
    Json result = run("claude", {{"prompt", "x"}});
    EXPECT_EQ(result["output"], "done\n");
    EXPECT_EQ(result["success"], true);
}

TEST_F(CodingAgentCommandsTest, InvalidUtf8IsReplacedAndReadingGoesOn) {
    // The octal escapes reach the shell's printf and become the bytes FF and FE, neither of which
    // is valid in UTF-8. Each turns into one U+FFFD, the bytes EF BF BD. The "\r\n" ending becomes
    // "\n", and the last line gets the line break it lacked.
    tool("claude", "printf 'before\\n\\377\\376 bad\\r\\nafter\\nSession ID: s-1\\nno newline'\n");
    Json result = run("claude", {{"prompt", "x"}});
    EXPECT_EQ(result["output"], "before\n\xEF\xBF\xBD\xEF\xBF\xBD bad\nafter\nSession ID: s-1\nno newline\n");
    EXPECT_EQ(result["session_id"], "s-1");
}

TEST_F(CodingAgentCommandsTest, OutputIsCappedWithANote) {
    // Prints euro signs of 3 bytes each with the line breaks removed: 18,000,000 bytes are
    // 6,000,000 whole signs in a single line, so the cut must fall inside a line.
    tool("claude", "/usr/bin/yes '\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC' | /usr/bin/tr -d '\\n' | /usr/bin/head -c 18000000\n"
                   "echo\necho tail\n");
    Json result = run("claude", {{"prompt", "x"}});
    const std::string& output = result["output"].get_ref<const std::string&>();
    // Takes the largest multiple of 3 that fits under the cap; with a cap of 10, for instance, 9
    // bytes would remain. Cutting at the cap itself could split a sign and leave invalid UTF-8.
    EXPECT_EQ(output.size(), run_output_cap - run_output_cap % 3) << "cut at a character boundary";
    EXPECT_TRUE(is_valid_utf8(output));
    EXPECT_EQ(result["output_truncated"], true);
    EXPECT_EQ(result["success"], true) << "the rest was still read to the end";

    tool("claude", "echo short\n");
    // Without a cut the key is absent, not false.
    EXPECT_FALSE(run("claude", {{"prompt", "x"}}).contains("output_truncated"));
}

TEST_F(CodingAgentCommandsTest, ChildStartsIsolated) {
    // The script reports on itself from inside: its stat line, whether the descriptor named in
    // LEAK_FD is open, and whether standard input yields a line. Last, it turns into grep, which
    // prints the signal masks it inherited.
    tool("claude", "/bin/cat /proc/$$/stat; echo\n"
                   "if [ -e /proc/$$/fd/$LEAK_FD ]; then echo fd-leaked; else echo fd-closed; fi\n"
                   "if read line; then echo \"stdin:$line\"; else echo stdin-empty; fi\n"
                   "exec /bin/grep -E '^Sig(Ign|Blk)' /proc/self/status\n");
    int leaked = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
    // Numbers 0 to 2 are the standard streams, which the child may well have open for its own use,
    // so a leak could not be told apart there.
    ASSERT_GE(leaked, 3);
    test_support::ScopedEnv restore{"LEAK_FD"};
    ::setenv("LEAK_FD", std::to_string(leaked).c_str(), 1);
    // An ignored signal stays ignored across exec, so the child would inherit this one unless the
    // launch resets it. The host's former handling is put back right after the run.
    auto previous = std::signal(SIGUSR2, SIG_IGN);
    Json result = run("claude", {{"prompt", "x"}});
    std::signal(SIGUSR2, previous);
    ::close(leaked);
    std::string output = result["output"];
    std::istringstream stat(output);
    pid_t pid = 0, parent = 0, group = 0;
    std::string name;
    char state;
    // Reads the first fields of the stat line: pid, name in brackets, state, parent and process
    // group. The name holds no space here, so plain extraction works.
    stat >> pid >> name >> state >> parent >> group;
    EXPECT_EQ(group, pid) << "leads its own process group";
    // The C library keeps its two internal signals (32 and 33) ignored; every standard one is default.
    auto mask_of = [&](const std::string& label) {
        auto at = output.find(label + ":\t");
        // Skips the label, the colon and the tab, then reads 16 hex digits. A missing label gives
        // all bits set, so both checks below fail instead of passing by accident.
        return at == std::string::npos ? ~0ull : std::stoull(output.substr(at + label.size() + 2, 16), nullptr, 16);
    };
    // Signal n is bit n-1, so the mask covers signals 1 to 31 and leaves out 32 and 33. An
    // inherited SIGUSR2, number 12 on common Linux systems, would show as 0x800.
    EXPECT_EQ(mask_of("SigIgn") & 0x7FFFFFFFull, 0u) << output;
    EXPECT_EQ(mask_of("SigBlk"), 0u) << output;
    EXPECT_NE(output.find("fd-closed"), std::string::npos) << output;
    EXPECT_NE(output.find("stdin-empty"), std::string::npos) << output;
}

TEST_F(CodingAgentCommandsTest, WorkingFolderMustBeAnExistingDirectory) {
    tool("claude", echoing_tool(counter(), "echo \"Session ID: conv-$n\""));
    test_support::write_file(scratch("plain-file"));
    struct Case {
        Json args;
        std::string error;
    };
    // Both folders are refused with the system's own error text, and the two messages differ
    // because one path doesn't exist and the other is no directory.
    const Case cases[] = {
        {{{"prompt", "x"}, {"cwd", scratch("missing").string()}},
         "Failed to spawn Claude Code: No such file or directory (os error 2)"},
        {{{"prompt", "x"}, {"cwd", scratch("plain-file").string()}},
         "Failed to spawn Claude Code: Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(error_of("claude", "run", c.args), c.error);
    }
    EXPECT_FALSE(std::filesystem::exists(counter())) << "the tool never ran";
    EXPECT_EQ(status("claude")["iterations"], 0);
}

// Without `cwd` a run takes ".", and every relative folder lies in the host's working folder.
TEST_F(CodingAgentCommandsTest, RelativeWorkingFoldersLieInTheHostsWorkingFolder) {
    tool("claude", echoing_tool(counter(), "pwd"));
    auto host_folder = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it is put back before the checks below,
    // where a failure could otherwise leave later tests in the wrong place.
    std::filesystem::current_path(scratch(""));
    // The explicit null keeps run() from filling in the work folder, and the command treats it
    // like a missing key.
    Json by_default = run("claude", {{"prompt", "x"}, {"cwd", nullptr}});
    // Uses a session of its own, so its recorded folder can be checked next to that of the default
    // session.
    Json in_work = call("claude", "run", {{"prompt", "x"}, {"cwd", "work"}, {"corvane_session", "w"}}).value();
    std::filesystem::create_directories(scratch("gone"));
    std::filesystem::current_path(scratch("gone"));
    // Removes the folder the host is standing in, so that "." no longer leads to an existing
    // directory and the run must fail.
    std::filesystem::remove(scratch("gone"));
    std::string in_gone_folder = error_of("claude", "run", {{"prompt", "x"}});
    std::filesystem::current_path(host_folder);

    // The tool prints and the status records the resolved path, so the expected one is resolved
    // too in case the temporary folder lies behind a link.
    auto root = std::filesystem::canonical(scratch("")).string();
    EXPECT_EQ(by_default["output"], "arg=--print\narg=--\narg=x\n" + root + "\n");
    EXPECT_EQ(status("claude")["cwd"], root);
    EXPECT_EQ(in_work["output"], "arg=--print\narg=--\narg=x\n" + root + "/work\n");
    EXPECT_EQ(status("claude", "w")["cwd"], root + "/work");
    EXPECT_EQ(in_gone_folder, "Failed to spawn Claude Code: No such file or directory (os error 2)");
}

TEST_F(CodingAgentCommandsTest, FailedStartReportsTheSystemError) {
    // The file exists and is executable, so the tool counts as installed; it is the kernel that
    // reports "no such file" for the missing interpreter. The error therefore arises at the start
    // itself and not in the search for the tool.
    test_support::write_file(bin() / "claude", "#!/nonexistent/interpreter\n");
    ::chmod((bin() / "claude").c_str(), 0755);
    EXPECT_EQ(error_of("claude", "run", {{"prompt", "x"}, {"cwd", work().string()}}),
              "Failed to spawn Claude Code: No such file or directory (os error 2)");
    EXPECT_EQ(status("claude")["iterations"], 0);
}

TEST_F(CodingAgentCommandsTest, OnlyTheMainWindowMayCall) {
    tool("claude", echoing_tool(counter(), "echo \"Session ID: conv-$n\""));
    // The window is checked for all four tools, including those that only read. Listing the
    // drivers is a separate command and stays open to other windows.
    for (const char* tool_name : {"run", "reset", "status", "driver_status"}) {
        SCOPED_TRACE(tool_name);
        EXPECT_EQ(error_of("claude", tool_name, {{"prompt", "x"}, {"cwd", work().string()}}, "canvas"),
                  "Coding agents are only available in the main window");
    }
    EXPECT_FALSE(std::filesystem::exists(counter())) << "the tool never ran";
    EXPECT_TRUE(app->call("canvas", "process_plugin_list_drivers").get().ok()) << "status lists start nothing";
}

}  // namespace
