// The real stand-in gateway from the build's resources, started, watched and
// stopped by the host: unpacking once per build id, restarts after a kill,
// and no gateway process left after a stop, a quit or the host's death.

#include <signal.h>
#include <sys/wait.h>

#include "gateway_fixture.hpp"
#include "support/ws_client.hpp"

using namespace kestrine;
using namespace kestrine::gateway_test;

namespace {

// KESTRINE_BINARY_DIR comes from the build as a string literal. The tests read this folder and
// link to it, but keep their own changes in the resources folder of the application under test.
const fs::path built_resources = fs::path(KESTRINE_BINARY_DIR) / "resources";

// Copies `from` with its build-id entry replaced by `build_id`.
void rebuild_with_build_id(const fs::path& from, const fs::path& to, const std::string& build_id) {
    // Streams entry by entry from one archive into the other, so the order and the other entries'
    // headers carry over.
    archive* in = archive_read_new();
    archive_read_support_filter_gzip(in);
    archive_read_support_format_tar(in);
    // A fatal assertion needs a void function and returns from this helper alone; the calling test
    // carries on after it.
    ASSERT_EQ(archive_read_open_filename(in, from.c_str(), 32768), ARCHIVE_OK);
    archive* out = archive_write_new();
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    ASSERT_EQ(archive_write_open_filename(out, to.c_str()), ARCHIVE_OK);
    archive_entry* entry;
    while (archive_read_next_header(in, &entry) == ARCHIVE_OK) {
        // The comparison is exact, so an entry stored as "./gateway-build-id.txt" would be copied
        // unchanged.
        bool is_build_id = std::string(archive_entry_pathname(entry)) == "gateway-build-id.txt";
        std::string content;
        char block[32768];
        // A count of 0 ends the entry and a negative count reports an error; both end the loop.
        for (la_ssize_t count; (count = archive_read_data(in, block, sizeof block)) > 0;) content.append(block, count);
        if (is_build_id) {
            content = build_id;
            // A tar header holds the size and precedes the data, so the new size must be set
            // before the header is written: "another-build\n" takes 14 bytes.
            archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
        }
        archive_write_header(out, entry);
        archive_write_data(out, content.data(), content.size());
    }
    // Closing writes the end of the archive and flushes the gzip stream, which must be done before
    // the host opens the file.
    archive_write_close(out);
    archive_write_free(out);
    archive_read_free(in);
}

// Makes one attempt without waiting, so callers first let the old process group end.
bool refuses_connections(std::uint16_t port) { return !test_support::WsClient::connect(port, "/"); }

// The stand-in's first frame on a new connection, once it listens.
std::optional<Json> first_frame(std::uint16_t port) {
    // Kept outside the polling lambda, so that the connection that succeeded is still open for the
    // receive below.
    std::unique_ptr<test_support::WsClient> client;
    bool connected = eventually(
        [&] {
            auto attempt = test_support::WsClient::connect(port, "/");
            if (attempt) client = std::make_unique<test_support::WsClient>(std::move(*attempt));
            return client != nullptr;
        },
        60s);
    if (!connected) return std::nullopt;
    return client->receive();
}

// False covers three cases: no connection within the limit, no frame, and a first frame of another
// type.
bool welcomed(std::uint16_t port) {
    auto frame = first_frame(port);
    return frame && (*frame)["type"] == "welcome";
}

class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(built_resources / "gateway-bundle.tar.gz")) << "build the gateway_resources target";
        // Links rather than copies: a test can remove a link and put its own file there while the
        // build's file stays as it is. Resources other than the bundle are linked if they were
        // built.
        for (const char* name : {"gateway-bundle.tar.gz", "python-runtime.tar.gz", "node", "kestrine.example.yaml"})
            if (fs::exists(built_resources / name)) fs::create_symlink(built_resources / name, gateway.resources() / name);
        ::setenv("KESTRINE_GATEWAY_PORT", std::to_string(port).c_str(), 1);
    }
    void TearDown() override { ::unsetenv("KESTRINE_GATEWAY_PORT"); }

    // A file of our own in the gateway directory: it survives only when nothing is unpacked.
    void leave_sentinel() { write_file(gateway.gateway_dir() / "sentinel", "kept"); }
    bool sentinel_kept() { return fs::exists(gateway.gateway_dir() / "sentinel"); }

    std::uint16_t port = free_port();
    // Declared before the application, so the capture starts earlier and ends later than the host
    // whose messages it collects.
    StderrCapture diagnostics;
    GatewayApp gateway;
};

TEST_F(StandIn, FirstStartUnpacksAndStartsAGatewayThatWelcomes) {
    ASSERT_TRUE(gateway.call("start_gateway"));
    // Checked without waiting: unpacking has to be over when start_gateway returns. The welcome
    // and the log line below are polled, because the gateway comes up on its own time.
    EXPECT_TRUE(diagnostics.has("[Gateway] Extraction complete"));
    EXPECT_TRUE(fs::exists(gateway.gateway_dir() / "node_modules" / "tsx" / "dist" / "cli.mjs"));
    EXPECT_TRUE(welcomed(port));
    EXPECT_TRUE(eventually([&] {
        return read_file(gateway.log_file()).find("[Gateway] [stand-in] listening on ws://127.0.0.1:" +
                                                  std::to_string(port)) != std::string::npos;
    }));
}

TEST_F(StandIn, ASecondStartWithTheSameBuildIdDoesNotUnpack) {
    ASSERT_TRUE(gateway.call("start_gateway"));
    // Without this stop the next start could find a running gateway, and the kept sentinel would
    // prove nothing about unpacking.
    ASSERT_TRUE(gateway.call("stop_gateway"));
    leave_sentinel();
    ASSERT_TRUE(gateway.call("start_gateway"));
    EXPECT_TRUE(sentinel_kept());
    EXPECT_EQ(diagnostics.count("[Gateway] Extraction complete"), 1u);
    EXPECT_TRUE(welcomed(port));
}

TEST_F(StandIn, AChangedBuildIdUnpacksAgain) {
    ASSERT_TRUE(gateway.call("start_gateway"));
    ASSERT_TRUE(gateway.call("stop_gateway"));
    leave_sentinel();
    // The link has to go first; writing through it would overwrite the archive in the build
    // folder.
    fs::remove(gateway.resources() / "gateway-bundle.tar.gz");
    rebuild_with_build_id(built_resources / "gateway-bundle.tar.gz", gateway.resources() / "gateway-bundle.tar.gz",
                          "another-build\n");
    ASSERT_TRUE(gateway.call("start_gateway"));
    EXPECT_FALSE(sentinel_kept());
    EXPECT_EQ(read_file(gateway.gateway_dir() / "gateway-build-id.txt"), "another-build\n");
    // One message from each of the two starts.
    EXPECT_EQ(diagnostics.count("[Gateway] Extraction complete"), 2u);
    EXPECT_TRUE(welcomed(port));
}

TEST_F(StandIn, AGatewayKilledWithSigkillIsReplacedAfterThePause) {
    ASSERT_TRUE(gateway.call("start_gateway"));
    // Waiting for the welcome ensures that the launcher has started its own child before the kill.
    ASSERT_TRUE(welcomed(port));
    pid_t first = *gateway.gateway_pid();
    ::kill(first, SIGKILL);
    ASSERT_TRUE(diagnostics.wait_for("[Gateway] sidecar crashed, restarting in 2s..."));
    ASSERT_TRUE(diagnostics.wait_for("[Gateway] sidecar restarted successfully"));
    auto second = gateway.gateway_pid();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, first);
    // The killed launcher's own child is gone too: the new gateway has the port.
    EXPECT_TRUE(live_group_members(first).empty());
    EXPECT_TRUE(welcomed(port));
}

TEST_F(StandIn, StopDuringTheRestartPauseLeavesNoGatewayRunning) {
    ASSERT_TRUE(gateway.call("start_gateway"));
    ASSERT_TRUE(welcomed(port));
    pid_t first = *gateway.gateway_pid();
    ::kill(first, SIGKILL);
    ASSERT_TRUE(diagnostics.wait_for("[Gateway] sidecar crashed, restarting in 2s..."));
    ASSERT_TRUE(gateway.call("stop_gateway"));
    // This is the monitor's last word on the process, so the absence of a restart message is
    // checked after it.
    ASSERT_TRUE(diagnostics.wait_for("[Gateway] sidecar stopped intentionally, no restart"));
    EXPECT_FALSE(diagnostics.has("[Gateway] sidecar restarted successfully"));
    EXPECT_FALSE(gateway.gateway_pid());
    EXPECT_TRUE(eventually([&] { return live_group_members(first).empty(); }));
    EXPECT_TRUE(refuses_connections(port));
}

TEST_F(StandIn, QuitLeavesNoGatewayProcess) {
    ASSERT_TRUE(gateway.call("start_gateway"));
    ASSERT_TRUE(welcomed(port));
    pid_t pid = *gateway.gateway_pid();
    // At least two members before the quit, so that the empty group afterwards says something
    // about the child as well as the launcher.
    ASSERT_GE(live_group_members(pid).size(), 2u) << "the launcher and the gateway it runs";
    gateway.quit();
    EXPECT_TRUE(eventually([&] { return live_group_members(pid).empty(); }));
    EXPECT_TRUE(refuses_connections(port));
}

// Run only inside the host-death test below, as the host that dies.
TEST_F(StandIn, DISABLED_HostThatKeepsAGatewayRunning) {
    const char* report = std::getenv("KESTRINE_TEST_GATEWAY_PID_FILE");
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(gateway.call("start_gateway"));
    ASSERT_TRUE(welcomed(port));
    // The pid is written under another name and then renamed, so the waiting parent, which looks
    // for the final name, cannot read half a number.
    write_file(fs::path(report).string() + ".partial", std::to_string(*gateway.gateway_pid()));
    fs::rename(fs::path(report).string() + ".partial", report);
    ::pause();
}

TEST(StandInHostDeath, TheGatewayDoesNotOutliveAKilledHost) {
    test_support::TempDir root;
    fs::path report = root.path() / "gateway.pid";
    ::setenv("KESTRINE_TEST_GATEWAY_PID_FILE", report.c_str(), 1);
    // The variable is set before the fork so the child inherits it through exec. The child runs
    // this same test binary with the one disabled test selected, and _exit keeps a failed exec
    // from running the parent's tests or exit handlers a second time.
    pid_t host = ::fork();
    if (host == 0) {
        ::execl("/proc/self/exe", "host_gateway", "--gtest_also_run_disabled_tests",
                "--gtest_filter=StandIn.DISABLED_HostThatKeepsAGatewayRunning", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::unsetenv("KESTRINE_TEST_GATEWAY_PID_FILE");
    // Has to precede the kill: a failed fork gives -1, and kill with -1 signals every process the
    // user may signal.
    ASSERT_GT(host, 0);
    // Longer than the 60 s that the child itself may spend waiting for its gateway.
    bool reported = eventually([&] { return fs::exists(report); }, 90s);
    pid_t gateway = reported ? std::stoi(read_file(report)) : 0;
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    // Asserted after the host has been killed and reaped, so a missing report leaves no host
    // behind and the placeholder 0 is not used as a group.
    ASSERT_TRUE(reported);
    // SIGKILL gives the host no chance to run its own shutdown, so the group has to end without
    // that.
    EXPECT_TRUE(eventually([&] { return live_group_members(gateway).empty(); }))
        << live_group_members(gateway).size() << " processes left";
}

}  // namespace
