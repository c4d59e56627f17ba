/*
 * Runs real shells through the terminal commands and checks what their channels receive. A test
 * creates a session under an id and a channel number, writes lines to it, and waits on the
 * recorder for a pattern or for the exit message. Where the end of a process matters, the shell
 * first prints its own process id, so the kernel can be asked as well as the messages. A terminal
 * echoes what is typed, so the patterns match the expanded output and not the command line itself.
 */
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <set>

#include "commands/terminal/terminal_start.hpp"
#include "terminal_fixture.hpp"

using namespace kestrine;
using kestrine::test_support::ChannelRecorder;

namespace {

class TerminalSessions : public test_support::TerminalFixture {
protected:
    // The shell's process id and terminal, as it reports them itself.
    std::pair<pid_t, std::string> shell_identity(const std::string& id, long long channel) {
        // The echoed input line still holds `$$` and `$(tty)`, so the digits in the pattern match
        // only what the shell printed.
        EXPECT_TRUE(write(id, "echo \"who:$$:$(tty)\"\n"));
        auto found = recorder->wait_for_output(channel, "who:(\\d+):(/dev/pts/\\d+)");
        // A timeout gives process id 0. Callers assert that the id is above 0 before using it,
        // because kill() takes 0 as the caller's own process group.
        if (!found) return {0, ""};
        return {static_cast<pid_t>(std::stoi((*found)[1])), (*found)[2]};
    }
};

// Signal 0 delivers nothing and only looks the process up. EPERM still means that it exists, so
// ESRCH alone counts as gone. A zombie also counts as existing, so a false result shows that the
// shell was reaped too.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST_F(TerminalSessions, EchoesWhatTheShellPrints) {
    auto created = create("t1", 1);
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created.value(), (Json{{"cwd", folder.string()}, {"shell", "sh"}}));
    // The arithmetic shows the shell ran the line: the typed text is echoed without "21".
    ASSERT_TRUE(write("t1", "echo round-$((20+1))\n"));
    EXPECT_TRUE(recorder->wait_for_output(1, "round-21"));
    for (const auto& message : recorder->messages(1)) {
        ASSERT_EQ(message["kind"], "data");
        EXPECT_LE(message["data"].size(), 8192u);
    }
}

TEST_F(TerminalSessions, GivesTheShellTheTerminalTypeAndColourDepth) {
    ::setenv("TERM", "dumb", 1);
    // The test process itself has TERM=dumb at this point, so the value seen below cannot have
    // been inherited.
    ASSERT_TRUE(create("env", 1));
    ASSERT_TRUE(write("env", "echo \"type=$TERM depth=$COLORTERM\"\n"));
    EXPECT_TRUE(recorder->wait_for_output(1, "type=xterm-256color depth=truecolor"));
}

TEST_F(TerminalSessions, LongOutputArrivesInOrderInReadsOfAtMost8192Bytes) {
    ASSERT_TRUE(create("long", 1));
    // The end marker is written as `done-$i`, so "done-3000" appears only once the loop has run,
    // after the last numbered line.
    ASSERT_TRUE(write("long", "i=0; while [ $i -lt 3000 ]; do echo line-$i; i=$((i+1)); done; echo done-$i\n"));
    ASSERT_TRUE(recorder->wait_for_output(1, "done-3000"));
    auto messages = recorder->messages(1);
    std::string output = ChannelRecorder::output_of(messages);
    std::size_t at = 0;
    for (int i = 0; i < 3000; ++i) {
        // Each search starts at the previous match, so a line out of order is not found. The
        // "\r\n" the terminal writes for a newline closes the number: "line-1" cannot match inside
        // "line-10".
        at = output.find("line-" + std::to_string(i) + "\r\n", at);
        ASSERT_NE(at, std::string::npos) << "line " << i;
    }
    for (const auto& message : messages) EXPECT_LE(message["data"].size(), 8192u);
}

TEST_F(TerminalSessions, ResizeIsSeenByTheShell) {
    ASSERT_TRUE(create("sized", 1));
    ASSERT_TRUE(call("terminal_resize", {{"id", "sized"}, {"cols", 100}, {"rows", 40}}));
    ASSERT_TRUE(write("sized", "stty size\n"));
    // stty prints rows before columns, the reverse of the order in the call above.
    EXPECT_TRUE(recorder->wait_for_output(1, "40 100"));
}

TEST_F(TerminalSessions, ExitCodeIsTheLastMessageAndFreesTheId) {
    ASSERT_TRUE(create("leaving", 1));
    ASSERT_TRUE(write("leaving", "echo bye; exit 3\n"));
    auto exit = recorder->wait_for_exit(1);
    ASSERT_TRUE(exit);
    EXPECT_EQ(*exit, (Json{{"kind", "exit"}, {"code", 3}}));
    // Read after the exit has arrived: if exit is the last message, the shell's final output must
    // already be there.
    EXPECT_NE(ChannelRecorder::output_of(recorder->messages(1)).find("bye\r\n"), std::string::npos);

    auto late = write("leaving", "echo again\n");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "Terminal is no longer running");
    EXPECT_EQ(call("terminal_resize", {{"id", "leaving"}, {"cols", 80}, {"rows", 24}}).error(),
              "Terminal is no longer running");
    // A new channel number keeps the second shell's messages apart from those recorded on channel
    // 1.
    EXPECT_TRUE(create("leaving", 2));
}

TEST_F(TerminalSessions, ClosedSessionIsHungUpAndReportsCodeOne) {
    ASSERT_TRUE(create("closing", 1));
    auto [pid, tty] = shell_identity("closing", 1);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(call("terminal_close", {{"id", "closing"}}).value(), nullptr);
    auto exit = recorder->wait_for_exit(1);
    ASSERT_TRUE(exit);
    // A shell ended by the hang-up has no exit status of its own and is reported as 1.
    EXPECT_EQ((*exit)["code"], 1);
    EXPECT_FALSE(process_exists(pid));
    // Closing an id that is already gone succeeds as well, so a page need not know whether the
    // shell ended first.
    EXPECT_EQ(call("terminal_close", {{"id", "closing"}}).value(), nullptr);
}

TEST_F(TerminalSessions, AcceptsThirtyTwoSessionsAndRefusesTheThirtyThird) {
    // Channels 1 to 32 are taken here; the later attempts use numbers from 100 up.
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(create("s" + std::to_string(i), i + 1)) << i;
    auto refused = create("one-more", 100);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Close an existing terminal before opening more (limit: 32)");
    // The id test comes before the limit, and the folder is resolved before the registry is consulted.
    EXPECT_EQ(create("s0", 101).error(), "Terminal already exists");
    EXPECT_EQ(create("one-more", 102, "/no/such/folder").error(),
              "Terminal directory does not exist or is not absolute: /no/such/folder");

    ASSERT_TRUE(call("terminal_close", {{"id", "s5"}}));
    // Nothing waits for the exit message of "s5" first: its place must be free as soon as the
    // close has been answered.
    EXPECT_TRUE(create("one-more", 103));
}

TEST_F(TerminalSessions, ShellThatIgnoresTheHangUpIsKilledSoonAfterClose) {
    ASSERT_TRUE(create("stubborn", 1));
    // Its foreground job ignores the hang-up too, in a process group of its own.
    ASSERT_TRUE(write("stubborn", "trap '' HUP; sleep 600 & echo \"who:$$:$!\"; wait\n"));
    auto found = recorder->wait_for_output(1, "who:(\\d+):(\\d+)");
    ASSERT_TRUE(found);
    pid_t shell = std::stoi((*found)[1]);
    // The job outlives its shell, as it would a terminal window; the test ends it.
    struct EndedAtExit {
        pid_t pid;
        // Runs on an early return from a failed assertion too, so the 600-second sleep is not left
        // behind.
        ~EndedAtExit() { ::kill(pid, SIGKILL); }
    } job{std::stoi((*found)[2])};
    // Taken before the close call, so the two-second bound covers the call and the wait for the
    // exit together.
    auto closed_at = std::chrono::steady_clock::now();
    ASSERT_EQ(call("terminal_close", {{"id", "stubborn"}}).value(), nullptr);
    auto exit = recorder->wait_for_exit(1);
    auto took = std::chrono::steady_clock::now() - closed_at;
    ASSERT_TRUE(exit);
    EXPECT_EQ((*exit)["code"], 1);  // killed
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_FALSE(process_exists(shell));
    EXPECT_TRUE(create("stubborn", 2));  // the id and its place under the limit are free
}

TEST_F(TerminalSessions, ShellOfAPageThatIsGoneIsClosed) {
    ASSERT_TRUE(create("left", 1));
    auto [pid, tty] = shell_identity("left", 1);
    ASSERT_GT(pid, 0);
    app->run_on_ui([&] { (void)app->window("main")->destroy(); });
    auto exit = recorder->wait_for_exit(1);
    ASSERT_TRUE(exit);
    EXPECT_FALSE(process_exists(pid));
    // Looked up in the state directly, because the window that sends the commands has been
    // destroyed.
    EXPECT_EQ(terminal::session(state(), "left").error(), "Terminal is no longer running");
}

TEST_F(TerminalSessions, StuckInputHoldsUpNeitherResizeNorClose) {
    ASSERT_TRUE(create("full", 1));
    // In raw mode, with sleep reading nothing, typed input piles up until the terminal takes no
    // more. The computed "reading-2" shows that stty has already taken effect when the paste
    // starts.
    ASSERT_TRUE(write("full", "stty raw -echo; echo \"reading-$((1+1))\"; sleep 600\n"));
    ASSERT_TRUE(recorder->wait_for_output(1, "reading-2"));
    std::string paste(1 << 20, 'p');
    auto stuck = app->call("main", "terminal_write", {{"id", "full"}, {"data", paste}});
    auto queued = app->call("main", "terminal_write", {{"id", "full"}, {"data", "later"}});
    // Still unanswered after 300 ms: the write really is stuck while the resize and the close are
    // tried.
    EXPECT_EQ(stuck.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_TRUE(call("terminal_resize", {{"id", "full"}, {"cols", 100}, {"rows", 30}}));
    EXPECT_EQ(call("terminal_close", {{"id", "full"}}).value(), nullptr);
    // Closing drops what is queued: every pending write is answered at once.
    ASSERT_EQ(stuck.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(stuck.get().error(), "Terminal is no longer running");
    ASSERT_EQ(queued.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(queued.get().error(), "Terminal is no longer running");
    EXPECT_TRUE(recorder->wait_for_exit(1));
}

TEST_F(TerminalSessions, CloseAllLeavesNoShellRunning) {
    std::vector<pid_t> shells;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(create("all" + std::to_string(i), i + 1));
        shells.push_back(shell_identity("all" + std::to_string(i), i + 1).first);
        ASSERT_GT(shells.back(), 0);
    }
    state().close_all();
    // Checked before any exit is awaited: the sessions stop taking input as soon as close_all()
    // returns.
    EXPECT_EQ(write("all0", "echo x\n").error(), "Terminal is no longer running");
    for (int i = 0; i < 3; ++i) {
        auto exit = recorder->wait_for_exit(i + 1);
        ASSERT_TRUE(exit) << i;
        EXPECT_EQ((*exit)["code"], 1);
        EXPECT_FALSE(process_exists(shells[i])) << shells[i];
    }
}

TEST_F(TerminalSessions, ShellHoldsNoDescriptorButItsOwnTerminal) {
    ASSERT_TRUE(create("first", 1));
    ASSERT_TRUE(create("second", 2));
    // Two sessions are open at once, so a descriptor that one shell inherited from the other's
    // terminal would show up.
    for (auto [id, channel] : {std::pair{"first", 1}, std::pair{"second", 2}}) {
        auto [pid, tty] = shell_identity(id, channel);
        ASSERT_GT(pid, 0);
        std::set<std::string> targets;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
            targets.insert(std::filesystem::read_symlink(fd.path()).string());
        // Its own terminal, by name or as its controlling terminal; no master side, no other file.
        targets.erase("/dev/tty");
        // Standard input, output and error all link to the same terminal, and the set folds them
        // into one entry.
        EXPECT_EQ(targets, std::set<std::string>{tty}) << id;
    }
}

TEST_F(TerminalSessions, ExitArrivesWhileABackgroundJobKeepsTheTerminalOpen) {
    ASSERT_TRUE(create("bg", 1));
    ASSERT_TRUE(write("bg", "sleep 120 & echo \"job:$!\"\n"));
    auto job = recorder->wait_for_output(1, "job:(\\d+)");
    ASSERT_TRUE(job);
    pid_t job_pid = std::stoi((*job)[1]);
    ASSERT_TRUE(write("bg", "exit 0\n"));
    // The job keeps its side of the terminal open, so end of file cannot announce the shell's end;
    // the exit has to come from the shell process itself.
    auto exit = recorder->wait_for_exit(1);
    EXPECT_TRUE(process_exists(job_pid));  // the job still holds the terminal
    ::kill(job_pid, SIGKILL);
    // Asserted only after the job was killed, so that a failure does not leave it running.
    ASSERT_TRUE(exit);
    EXPECT_EQ((*exit)["code"], 0);
}

TEST_F(TerminalSessions, PageThatIsGoneEndsTheShell) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Json> attempted;
    // Refuses each message, as a page that is gone would. The mutex guards the list because
    // messages arrive while the test thread waits.
    terminal::EventSink refusing = [&](const terminal::EventText& message) {
        std::lock_guard lock(mutex);
        attempted.push_back(Json::parse(message.json));
        changed.notify_all();
        return false;
    };
    // Started on the registry directly, so that the session gets this sink in place of a recorder
    // channel.
    auto created = terminal::start_terminal(state().registry(), "orphan", std::nullopt, {24, 80}, refusing);
    ASSERT_TRUE(created) << created.error();
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, test_support::shell_patience,
                                 [&] { return !attempted.empty() && attempted.back()["kind"] == "exit"; }));
    // The exit is still offered to the sink although it refused the data before it.
    EXPECT_EQ(attempted.back()["code"], 1);  // ended by the hang-up
    EXPECT_EQ(attempted.front()["kind"], "data");
    // The sink takes the same mutex, so it is released before another command runs.
    lock.unlock();
    EXPECT_EQ(write("orphan", "x").error(), "Terminal is no longer running");
}

TEST_F(TerminalSessions, CursorRequestIsAnsweredByThePageOrByTheHost) {
    ASSERT_TRUE(create("cursor", 1));
    auto session = terminal::session(state(), "cursor").value();
    auto ask = [&](int round) {
        // The typed text holds a backslash and "033"; only printf's output holds the real escape
        // byte that the next pattern needs.
        ASSERT_TRUE(write("cursor", "printf 'ask-" + std::to_string(round) + "\\033[6n'\n"));
        ASSERT_TRUE(recorder->wait_for_output(1, "ask-" + std::to_string(round) + "\x1b\\[6n"));
        ASSERT_TRUE(session->cursor_report_pending());
    };
    ask(1);
    struct Input {
        std::string data;
        bool answers;
    };
    // The cases share one pending request, so the one that answers it comes last. A lone "R", a
    // report without the escape byte and a report without its final "R" must all leave it pending.
    for (const auto& input : {Input{"R", false}, Input{"x[1;2R", false}, Input{"\x1b[1;2", false},
                              Input{"\x1b[3;4R", true}}) {
        ASSERT_TRUE(write("cursor", input.data));
        EXPECT_EQ(session->cursor_report_pending(), !input.answers) << input.data;
    }
    ASSERT_TRUE(write("cursor", "\x15"));  // erase the typed line
    ask(2);
    session->release_startup_cursor();
    EXPECT_FALSE(session->cursor_report_pending());
    // The answer reaches the shell as typed input, and the terminal shows its escape byte as "^[".
    EXPECT_TRUE(recorder->wait_for_output(1, "\\^\\[\\[1;1R"));  // the terminal echoes the host's answer
}

}  // namespace
