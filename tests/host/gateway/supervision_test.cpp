// Supervision of a gateway process, with small shell-script gateways that each
// show one behaviour: the launch, crashes and restarts, stops, and the output.

#include <signal.h>

#include <cstdlib>
#include <set>

#include "gateway_fixture.hpp"

using namespace kestrine;
using namespace kestrine::gateway_test;

namespace {

// Each run of a launcher that calls this appends one line to "starts" in the app data directory.
const std::string count_start = "echo started >> starts\n";

// Counts line feeds, so a line still being written does not count yet.
std::size_t starts(GatewayApp& gateway) {
    std::string text = read_file(gateway.data() / "starts");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Splits at the first equals sign: "A=b=c" gives A the value "b=c". Lines without one, such as the
// rest of a value that spans lines, are skipped, and a repeated name keeps its last value.
std::map<std::string, std::string> environment_file(const fs::path& file) {
    std::map<std::string, std::string> variables;
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);)
        if (auto equals = line.find('='); equals != std::string::npos)
            variables[line.substr(0, equals)] = line.substr(equals + 1);
    return variables;
}

// Sets a variable of the test process, which the host hands on to the gateway. At the end of the
// scope the variable is unset, whatever it held before.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
    ~ScopedVariable() { ::unsetenv(name_); }

private:
    // A borrowed pointer that the destructor still needs, so pass a string literal or something
    // else that outlives the object.
    const char* name_;
};

// GoogleTest builds a new fixture for each test, so message counts and the app data directory
// start afresh. The capture is declared first and therefore outlasts the application.
class Supervision : public ::testing::Test {
protected:
    StderrCapture diagnostics;
    GatewayApp gateway;
};

TEST_F(Supervision, LaunchesTheEntryScriptWithTheGatewayEnvironmentInTheAppDataDirectory) {
    // argv.txt comes last, so its existence means that the other two files are complete. "$0" is
    // the script's own path and "$*" its arguments; the exec lets sleep take over the launcher's
    // pid.
    gateway.ship_fake_gateway("env > env.txt\npwd > cwd.txt\necho \"$0|$*\" > argv.txt\nexec sleep 600\n");
    write_file(gateway.resources() / ".brands" / "brand.json", "{}");
    ASSERT_TRUE(gateway.call("start_gateway"));
    ASSERT_TRUE(eventually([&] { return fs::exists(gateway.data() / "argv.txt"); }));

    fs::path gateway_dir = gateway.gateway_dir();
    // The shell may print its directory with symbolic links resolved, hence the canonical path on
    // the expected side.
    EXPECT_EQ(read_file(gateway.data() / "cwd.txt"), fs::canonical(gateway.data()).string() + "\n");
    EXPECT_EQ(read_file(gateway.data() / "argv.txt"), (gateway_dir / "node_modules/tsx/dist/cli.mjs").string() + "|" +
                                                          (gateway_dir / "src/gateway/start.ts").string() + "\n");
    auto variables = environment_file(gateway.data() / "env.txt");
    // No node is shipped in this test, so PATH passes through unchanged. A variable absent from
    // the file reads as an empty string and fails its comparison.
    EXPECT_EQ(variables["PATH"], std::getenv("PATH"));
    EXPECT_EQ(variables["NODE_PATH"], (gateway_dir / "node_modules").string());
    // Two names that are easy to mix up: KESTRINE_RESOURCE_DIR is the shipped resources folder,
    // KESTRINE_RESOURCES the app data directory.
    EXPECT_EQ(variables["KESTRINE_RESOURCE_DIR"], gateway.resources().string());
    EXPECT_EQ(variables["KESTRINE_RESOURCES"], gateway.data().string());
    EXPECT_EQ(variables["KESTRINE_CHROME_EXT_DIR"], (gateway.data() / "data/plugins/chrome").string());
    EXPECT_EQ(variables["KESTRINE_BRAND_FILE"], (gateway.resources() / ".brands/brand.json").string());
    for (const char* name : {"PYTHONDONTWRITEBYTECODE", "PYTHONNOUSERSITE", "PYTHONUTF8"}) EXPECT_EQ(variables[name], "1");
    EXPECT_TRUE(diagnostics.has("[Gateway] Using bundled brand config: " +
                                quoted_form((gateway.resources() / ".brands/brand.json").string())));
    EXPECT_TRUE(diagnostics.has("[Gateway] sidecar started"));
}

TEST_F(Supervision, AShippedNodeRunsTheTsxEntryAndLeadsThePath) {
    // The entry script stays empty because the shipped node is the launcher here and receives the
    // script's path as an argument.
    gateway.ship_fake_gateway("");
    // The shipped "node" here is a script without execute bits, which the start sets.
    write_file(gateway.resources() / "node", "#!/bin/sh\nenv > env.txt\necho \"$*\" > argv.txt\nexec sleep 600\n");
    fs::permissions(gateway.resources() / "node", static_cast<fs::perms>(0644));
    // Set by the user and also available as a shipped brand.json below; the expectations show that
    // the user's value wins.
    ScopedVariable brand("KESTRINE_BRAND_FILE", "/somewhere/brand.json");
    ScopedVariable overlay("KESTRINE_BRAND_OVERLAY", "night");
    write_file(gateway.resources() / ".brands" / "brand.json", "{}");
    ASSERT_TRUE(gateway.call("start_gateway"));
    ASSERT_TRUE(eventually([&] { return fs::exists(gateway.data() / "argv.txt"); }));

    fs::path gateway_dir = gateway.gateway_dir();
    EXPECT_EQ(read_file(gateway.data() / "argv.txt"),
              "--expose-gc --max-old-space-size=192 " + (gateway_dir / "node_modules/tsx/dist/cli.mjs").string() + " " +
                  (gateway_dir / "src/gateway/start.ts").string() + "\n");
    auto variables = environment_file(gateway.data() / "env.txt");
    // The resources folder comes first, so a gateway that looks up "node" finds the shipped one
    // before one installed on the system.
    EXPECT_EQ(variables["PATH"], gateway.resources().string() + ":" + std::getenv("PATH"));
    EXPECT_EQ(variables["KESTRINE_BRAND_FILE"], "/somewhere/brand.json");
    EXPECT_EQ(variables["KESTRINE_BRAND_OVERLAY"], "night");
    EXPECT_TRUE(diagnostics.has("[Gateway] Fixing execute permission on bundled node"));
    EXPECT_TRUE(diagnostics.has("[Gateway] Forwarding KESTRINE_BRAND_OVERLAY=night"));
}

TEST_F(Supervision, TheConfigurationTemplateIsCopiedOnceAndNeverOverwritten) {
    gateway.ship_fake_gateway("exec sleep 600\n");
    // "_up_" is the second place searched, so this also covers the fallback when the resources
    // folder itself has no template.
    write_file(gateway.resources() / "_up_" / "kestrine.example.yaml", "port: 1\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    EXPECT_EQ(read_file(gateway.data() / "kestrine.yaml"), "port: 1\n");
    EXPECT_TRUE(diagnostics.has("[Gateway] Copied initial config: " +
                                quoted_form((gateway.resources() / "_up_/kestrine.example.yaml").string()) + " -> " +
                                quoted_form((gateway.data() / "kestrine.yaml").string())));

    // The template is still in place at the restart, so it is the existing kestrine.yaml that
    // prevents another copy.
    write_file(gateway.data() / "kestrine.yaml", "edited: true\n");
    ASSERT_TRUE(gateway.call("restart_gateway"));
    EXPECT_EQ(read_file(gateway.data() / "kestrine.yaml"), "edited: true\n");
}

TEST_F(Supervision, AMissingConfigurationTemplateOnlyWarns) {
    gateway.ship_fake_gateway("exec sleep 600\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    // The warning lists the places in the order in which they are searched.
    EXPECT_TRUE(diagnostics.has("[Gateway] Warning: kestrine.example.yaml not found, search paths: [" +
                                quoted_form((gateway.resources() / "kestrine.example.yaml").string()) + ", " +
                                quoted_form((gateway.resources() / "_up_/kestrine.example.yaml").string()) + "]"));
    EXPECT_TRUE(gateway.gateway_pid());
}

TEST_F(Supervision, ASecondStartKeepsTheRunningGateway) {
    gateway.ship_fake_gateway(count_start + "exec sleep 600\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    auto first = gateway.gateway_pid();
    ASSERT_TRUE(gateway.call("start_gateway"));
    // The unchanged pid is the proof that nothing was started. The count below is polled because
    // the script may not have written its line when start_gateway returns.
    EXPECT_EQ(gateway.gateway_pid(), first);
    EXPECT_TRUE(diagnostics.has("[Gateway] sidecar already running"));
    ASSERT_TRUE(eventually([&] { return starts(gateway) == 1; }));
}

TEST_F(Supervision, AGatewayThatExitsAtOnceWithAnErrorIsRestartedAgainAndAgain) {
    gateway.ship_fake_gateway(count_start + "exit 1\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    // Two restarts show that the monitor goes on watching the replacement, not just the first
    // process.
    ASSERT_TRUE(eventually([&] { return diagnostics.count("[Gateway] sidecar restarted successfully") >= 2; }));
    EXPECT_TRUE(diagnostics.has("[Gateway] sidecar exited: exit status: 1"));
    EXPECT_TRUE(diagnostics.has("[Gateway] sidecar crashed, restarting in 2s..."));
    EXPECT_TRUE(gateway.call("stop_gateway"));
    // The first start plus two restarts make 3 lines; one more restart may slip in before the
    // stop, hence "at least".
    EXPECT_GE(starts(gateway), 3u);
}

TEST_F(Supervision, AGatewayThatExitsNormallyIsNotRestarted) {
    gateway.ship_fake_gateway(count_start + "exit 0\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    // The monitor's verdict comes first, so the checks for a missing restart below are made after
    // its decision.
    ASSERT_TRUE(diagnostics.wait_for("[Gateway] sidecar exited normally (exit code 0), no restart"));
    EXPECT_TRUE(diagnostics.has("[Gateway] sidecar exited: exit status: 0"));
    EXPECT_FALSE(diagnostics.has("[Gateway] sidecar crashed, restarting in 2s..."));
    EXPECT_FALSE(gateway.gateway_pid());
    EXPECT_EQ(starts(gateway), 1u);
}

TEST_F(Supervision, AStopDuringTheRestartPauseLeavesNoGateway) {
    gateway.ship_fake_gateway(count_start + "exit 3\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    ASSERT_TRUE(diagnostics.wait_for("[Gateway] sidecar crashed, restarting in 2s..."));
    ASSERT_TRUE(gateway.call("stop_gateway"));
    ASSERT_TRUE(diagnostics.wait_for("[Gateway] sidecar stopped intentionally, no restart"));
    EXPECT_FALSE(diagnostics.has("[Gateway] sidecar restarted successfully"));
    EXPECT_FALSE(gateway.gateway_pid());
    // Still the one line of the first start, so the end of the pause launched nothing.
    EXPECT_EQ(starts(gateway), 1u);
}

TEST_F(Supervision, StopKillsAndWaitsAndTheMonitorDoesNotRestart) {
    gateway.ship_fake_gateway("exec sleep 600\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    pid_t pid = *gateway.gateway_pid();
    ASSERT_TRUE(gateway.call("stop_gateway"));
    // Checked without polling: stop_gateway may return only when the process is gone.
    EXPECT_FALSE(process_running(pid));
    EXPECT_TRUE(diagnostics.has("[Gateway] sidecar stopped (pid=" + std::to_string(pid) + ")"));
    ASSERT_TRUE(diagnostics.wait_for("[Gateway] sidecar stopped intentionally, no restart"));
    // The same signal from outside leads to a restart, as a later test shows. What tells the two
    // apart is that the stop was asked for, not the exit status.
    EXPECT_TRUE(diagnostics.has("[Gateway] sidecar exited: signal: 9 (SIGKILL)"));
    EXPECT_FALSE(gateway.gateway_pid());
}

TEST_F(Supervision, StopAlsoEndsWhatTheGatewayStartedInItsGroup) {
    gateway.ship_fake_gateway("sleep 600 &\necho $! > helper.pid\nexec sleep 600\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    // The line feed marks a complete number; without it "12" out of "1234" could be read as the
    // helper's pid.
    ASSERT_TRUE(eventually([&] { return read_file(gateway.data() / "helper.pid").ends_with("\n"); }));
    pid_t helper = std::stoi(read_file(gateway.data() / "helper.pid"));
    ASSERT_TRUE(process_running(helper));
    ASSERT_TRUE(gateway.call("stop_gateway"));
    // The helper is the launcher's child and not the host's direct child, so its end is polled for
    // instead of being expected at once.
    EXPECT_TRUE(eventually([&] { return !process_running(helper); }));
}

TEST_F(Supervision, AGatewayKilledFromOutsideIsReplacedAndItsHelpersEnd) {
    gateway.ship_fake_gateway(count_start + "sleep 600 &\necho $! > helper.pid\nexec sleep 600\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    ASSERT_TRUE(eventually([&] { return read_file(gateway.data() / "helper.pid").ends_with("\n"); }));
    pid_t first = *gateway.gateway_pid();
    pid_t helper = std::stoi(read_file(gateway.data() / "helper.pid"));
    ::kill(first, SIGKILL);
    ASSERT_TRUE(diagnostics.wait_for("[Gateway] sidecar restarted successfully"));
    // The kill went to the launcher's pid alone, not to its group. Left to itself the helper would
    // sleep on for 600 s.
    EXPECT_TRUE(eventually([&] { return !process_running(helper); }));
    auto second = gateway.gateway_pid();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, first);
    EXPECT_TRUE(eventually([&] { return starts(gateway) == 2; }));
}

TEST_F(Supervision, RestartReplacesTheProcessWithoutASecondRestartFromTheOldMonitor) {
    gateway.ship_fake_gateway(count_start + "exec sleep 600\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    // The first run must have written its line before the restart, or it could be killed too early
    // and the count would stay at 1 instead of reaching 2.
    ASSERT_TRUE(eventually([&] { return starts(gateway) == 1; }));
    pid_t first = *gateway.gateway_pid();
    ASSERT_TRUE(gateway.call("restart_gateway"));
    auto second = gateway.gateway_pid();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, first);
    EXPECT_FALSE(process_running(first));
    // Waits until the old monitor has finished with its process; the pid compared next must still
    // be the second one.
    ASSERT_TRUE(diagnostics.wait_for("[Gateway] sidecar stopped intentionally, no restart"));
    EXPECT_EQ(gateway.gateway_pid(), second);
    EXPECT_TRUE(eventually([&] { return starts(gateway) == 2; }));
}

TEST_F(Supervision, StopWithoutAGatewaySucceedsAndTheNextStartRuns) {
    gateway.ship_fake_gateway("exec sleep 600\n");
    // The stop finds nothing to end and still succeeds, and whatever it records as intent must not
    // hold back the following start.
    EXPECT_TRUE(gateway.call("stop_gateway"));
    ASSERT_TRUE(gateway.call("start_gateway"));
    EXPECT_TRUE(gateway.gateway_pid());
}

TEST_F(Supervision, QuittingTheApplicationLeavesNoGateway) {
    gateway.ship_fake_gateway("exec sleep 600\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    pid_t pid = *gateway.gateway_pid();
    gateway.quit();
    // No polling here: the process has to be gone by the time quit returns.
    EXPECT_FALSE(process_running(pid));
    EXPECT_TRUE(live_group_members(pid).empty());
}

// One way for a start to fail. The expected error is a function because its text holds paths that
// differ from one application to the next.
struct StartFailure {
    std::string name;
    std::function<void(GatewayApp&)> arrange;
    std::function<std::string(GatewayApp&)> error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StartFailure. Without it, failures would print the raw bytes of the structure.
void PrintTo(const StartFailure& failure, std::ostream* out) { *out << failure.name; }

// Carries no members, so the test builds its own capture and application, again in that order.
class FailedStart : public ::testing::TestWithParam<StartFailure> {};

TEST_P(FailedStart, ReportsItsErrorAndStartsNothing) {
    StderrCapture diagnostics;
    GatewayApp gateway;
    // Runs before the start, while the expected error is worked out after it, from the same
    // application.
    GetParam().arrange(gateway);
    auto outcome = gateway.call("start_gateway");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), GetParam().error(gateway));
    EXPECT_FALSE(gateway.gateway_pid());
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Causes, FailedStart,
    ::testing::Values(
        StartFailure{"NoArchive", [](GatewayApp&) {},
                     [](GatewayApp& g) {
                         // With neither a bundle nor a development script, the error names both
                         // places that were looked at.
                         return "Gateway 脚本未找到:\n  prod tar.gz: " +
                                quoted_form((g.resources() / "gateway-bundle.tar.gz").string()) + "\n  dev: " +
                                quoted_form((g.root() / "gateway/src/gateway/start.ts").string());
                     }},
        StartFailure{"LauncherNotExecutable",
                     [](GatewayApp& g) {
                         // Mode 0644 takes the execute bit from the launcher, and with no node
                         // shipped the script itself is what gets run, so the launch fails with
                         // error 13.
                         write_tar_gz(g.resources() / "gateway-bundle.tar.gz",
                                      {file_entry("./src/gateway/start.ts", ""),
                                       file_entry("./node_modules/tsx/dist/cli.mjs", "#!/bin/sh\n", 0644)});
                         // Shipped so that the start gets past the Python check and fails at the
                         // launch instead.
                         write_tar_gz(g.resources() / "python-runtime.tar.gz",
                                      {file_entry("python/base/bin/python3", "", 0755)});
                     },
                     [](GatewayApp&) { return std::string("启动 Gateway 失败: Permission denied (os error 13)"); }},
        StartFailure{"NoPythonRuntime",
                     [](GatewayApp& g) {
                         g.ship_fake_gateway("exec sleep 600\n");
                         // Has to follow ship_fake_gateway, so that the archive is absent when the
                         // start looks for it.
                         fs::remove(g.resources() / "python-runtime.tar.gz");
                     },
                     [](GatewayApp& g) {
                         return "Bundled macOS Python runtime not found: " +
                                quoted_form((g.resources() / "python-runtime.tar.gz").string());
                     }},
        StartFailure{"AppDataDirectoryIsAFile",
                     [](GatewayApp& g) {
                         g.ship_fake_gateway("exec sleep 600\n");
                         // An empty file takes the path where the directory is to be made, which
                         // gives error 20. The directory must not exist yet.
                         write_file(g.data(), "");
                     },
                     [](GatewayApp&) { return std::string("创建 app data 目录失败: Not a directory (os error 20)"); }}),
    [](const auto& info) { return info.param.name; });

TEST_F(Supervision, OutputReachesStandardErrorAndTheLogAsTheForwardersPassIt) {
    // Byte \377 is not valid in UTF-8, \303\251 is "é" in UTF-8, and \351 is "é" in Latin-1 but
    // invalid as UTF-8. The lines also cover a carriage return before the line feed, an empty line
    // and a last line without a line feed.
    gateway.ship_fake_gateway(
        "printf 'plain\\r\\n'\n"
        "printf 'bad \\377 byte\\n'\n"
        "printf 'caf\\303\\251\\n'\n"
        "printf 'err \\351\\r\\n' >&2\n"
        "printf '\\n' >&2\n"
        "printf 'last without line feed'\n"
        "exit 0\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    // The two streams have no fixed order between them, so the test waits for the last line of
    // each one.
    ASSERT_TRUE(eventually([&] { return read_file(gateway.log_file()).find("last without") != std::string::npos; }));
    ASSERT_TRUE(eventually([&] { return read_file(gateway.log_file()).find("[Gateway:ERR] \n") != std::string::npos; }));

    std::string log = read_file(gateway.log_file());
    // Carriage returns are gone, the unfinished last line has gained its line feed, and the
    // Latin-1 byte on standard error arrives as UTF-8.
    for (const std::string line : {"[Gateway] plain", "[Gateway] caf\u00e9", "[Gateway:ERR] err \u00e9",
                                   "[Gateway:ERR] ", "[Gateway] last without line feed"}) {
        EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
        EXPECT_TRUE(diagnostics.has(line)) << line;
    }
    // On standard output a line with invalid UTF-8 is dropped whole, not cut at the bad byte; on
    // standard error such a line is converted instead.
    EXPECT_EQ(log.find("bad"), std::string::npos);
    EXPECT_TRUE(diagnostics.has("[Gateway] Log file: " + quoted_form(gateway.log_file().string())));
}

TEST_F(Supervision, AVeryLongLineArrivesInPiecesOfAtMostOneMebibyte) {
    // Three million letters without a line feed. The bare echo then ends that line, and "done"
    // marks the end of the output.
    gateway.ship_fake_gateway("head -c 3000000 /dev/zero | tr '\\0' a\necho\necho done\nexit 0\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    ASSERT_TRUE(eventually([&] { return read_file(gateway.log_file()).find("[Gateway] done\n") != std::string::npos; }));
    std::istringstream log(read_file(gateway.log_file()));
    std::size_t pieces = 0, letters = 0;
    for (std::string line; std::getline(log, line);) {
        if (line == "[Gateway] done") continue;
        ASSERT_TRUE(line.starts_with("[Gateway] ")) << line.substr(0, 40);
        // Every piece carries its own 10-character prefix, which does not count towards the limit.
        std::size_t length = line.size() - std::string("[Gateway] ").size();
        EXPECT_LE(length, 1024u * 1024u);
        letters += length;
        ++pieces;
    }
    EXPECT_EQ(letters, 3000000u);
    // Two pieces of 1,048,576 letters leave 902,848 for a third, so 3 is the smallest number
    // possible; the sum above shows that no letter was lost or doubled.
    EXPECT_EQ(pieces, 3u);
}

TEST_F(Supervision, AFloodOnBothStreamsRotatesTheLogWithEveryLineWhole) {
    // 160000 lines of 64 bytes on each stream: 20 MiB in all, past the 16 MiB limit.
    const std::string out_line(63, 'o'), err_line(63, 'e');
    // The first pipeline runs in the background so that both streams are busy at once, and the
    // wait keeps the script from exiting before it is done.
    gateway.ship_fake_gateway("yes " + err_line + " | head -n 160000 >&2 &\nyes " + out_line +
                              " | head -n 160000\nwait\nexit 0\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    // With prefixes of 10 and 14 characters the log grows by 74 and 78 bytes a line, 24,320,000
    // bytes in all. That passes 16 MiB once and leaves about 7.5 million bytes, too few for a
    // second rotation, so these two files hold every line.
    fs::path rotated = gateway.data() / "logs" / "gateway.log.1";
    auto lines_in = [](const fs::path& file) {
        std::string text = read_file(file);
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    ASSERT_TRUE(eventually([&] { return lines_in(rotated) + lines_in(gateway.log_file()) == 320000; }, 120s));

    // Lines must match one of these two exactly, so a line mixed from both streams or split by the
    // rotation fails.
    std::set<std::string> allowed{"[Gateway] " + out_line, "[Gateway:ERR] " + err_line};
    for (const auto& file : {rotated, gateway.log_file()}) {
        std::istringstream in(read_file(file));
        for (std::string line; std::getline(in, line);) ASSERT_TRUE(allowed.count(line)) << line.substr(0, 40);
    }
    // The file moved aside is at least as large as the limit, so the rotation did not come early.
    EXPECT_GE(fs::file_size(rotated), gateway::GatewayLogSink::rotation_limit);
}

TEST_F(Supervision, ALogFolderThatCannotBeCreatedLeavesTheGatewayRunning) {
    gateway.ship_fake_gateway("echo hello\nexec sleep 600\n");
    // A plain file in the folder's place makes creating the folder fail. Output then still reaches
    // standard error, as the wait for "hello" shows.
    write_file(gateway.data() / "logs", "not a folder");
    ASSERT_TRUE(gateway.call("start_gateway"));
    EXPECT_TRUE(diagnostics.has("[Gateway] Cannot create log file: Not a directory (os error 20)"));
    EXPECT_TRUE(diagnostics.wait_for("[Gateway] hello"));
    EXPECT_TRUE(gateway.gateway_pid());
}

TEST_F(Supervision, EveryStartMovesThePreviousLogAside) {
    gateway.ship_fake_gateway("echo run\nexec sleep 600\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    // The first log must hold its line before the restart, or there would be nothing to find in
    // the moved file.
    ASSERT_TRUE(eventually([&] { return read_file(gateway.log_file()) == "[Gateway] run\n"; }));
    ASSERT_TRUE(gateway.call("restart_gateway"));
    // Read without polling: the old log has been moved by the time restart_gateway returns. The
    // new log then holds the second run alone.
    EXPECT_EQ(read_file(gateway.data() / "logs" / "gateway.log.1"), "[Gateway] run\n");
    EXPECT_TRUE(eventually([&] { return read_file(gateway.log_file()) == "[Gateway] run\n"; }));
}

}  // namespace
