// The real harness executable with 32 shells flooding one page that reads slowly: the host
// holds the shells back instead of queueing their output for the page, the page's own call
// is answered behind a bounded amount of output, and the host's memory comes back to within
// a tenth of its size before once the shells have ended.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "platform/page_sink.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/ws_client.hpp"

using namespace kestrine;
using namespace std::chrono_literals;
using test_support::WsClient;

namespace {

constexpr int terminals = 32;
constexpr long long answer_id = 9999;

// kestrine-harness on a free port, with no gateway to start; ended with the test.
class HarnessProcess {
public:
    explicit HarnessProcess(const std::filesystem::path& home) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            std::freopen("/dev/null", "w", stderr);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("SHELL", "/bin/sh", 1);
            ::unsetenv("ENV");
            ::setenv("KESTRINE_RESOURCE_DIR", (home / "no-resources").c_str(), 1);  // no gateway to unpack
            std::string harness = KESTRINE_BINARY_DIR "/kestrine-harness";
            ::execl(harness.c_str(), harness.c_str(), "--port", "0", "--config-dir", home.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        for (char c; ::read(out[0], &c, 1) == 1 && c != '\n';) line += c;
        ::close(out[0]);
        std::smatch found;
        if (std::regex_search(line, found, std::regex(R"(127\.0\.0\.1:(\d+)/\?token=(\w+))"))) {
            port_ = static_cast<std::uint16_t>(std::stoi(found[1]));
            token_ = found[2];
        }
    }
    ~HarnessProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }

    // Resident memory of the harness process, in bytes.
    std::size_t resident_bytes() const { return status_number("VmRSS:") * 1024; }
    std::size_t threads() const { return status_number("Threads:"); }

private:
    std::size_t status_number(std::string_view field) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with(field)) return std::stoull(line.substr(field.size()));
        return 0;
    }

    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
    std::string token_;
};

class TerminalFlood : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(harness.port(), 0) << "the harness did not start";
        auto connected = WsClient::connect(harness.port(), "/ipc?token=" + harness.token() + "&window=main");
        ASSERT_TRUE(connected);
        page.emplace(std::move(*connected));
    }

    void call(long long id, const std::string& cmd, Json args) {
        page->send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
    }
    // A shell on channel `n` that prints as fast as it can.
    void flood(int n) {
        call(n, "terminal_create", {{"id", "t" + std::to_string(n)}, {"cwd", home.path().string()}, {"cols", 80},
                                    {"rows", 24}, {"onEvent", {{"__channel", n}}}});
        call(1000 + n, "terminal_write", {{"id", "t" + std::to_string(n)}, {"data", "exec yes flood-of-output\n"}});
    }
    // The harness's thread count once it has come down to `idle` (the blocking pool lets an
    // idle thread go after 10 s), or after half a minute.
    std::size_t settled_threads(std::size_t idle) {
        auto until = std::chrono::steady_clock::now() + 30s;
        std::this_thread::sleep_for(500ms);
        while (harness.threads() > idle && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(100ms);
        return harness.threads();
    }
    void close_until_exited(const std::set<long long>& channels) {
        for (long long n : channels) call(2000 + n, "terminal_close", {{"id", "t" + std::to_string(n)}});
        std::set<long long> exited;
        while (exited.size() < channels.size()) {
            Json message = page->receive();
            if (message.contains("channel") && message["message"]["kind"] == "exit")
                exited.insert(message["channel"].get<long long>());
        }
    }

    test_support::TempDir home;
    HarnessProcess harness{home.path()};
    std::optional<WsClient> page;
};

TEST_F(TerminalFlood, ASlowPageHoldsThirtyTwoShellsBackAndTheMemoryComesBack) {
    // One shell first, so what the first terminal costs once is in the level before.
    flood(0);
    close_until_exited({0});
    const std::size_t idle_threads = settled_threads(harness.threads());
    const std::size_t before = harness.resident_bytes();

    std::set<long long> all;
    for (int n = 1; n <= terminals; ++n) {
        flood(n);
        all.insert(n);
    }
    std::set<long long> streaming;
    std::size_t peak = before;
    for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
        Json message = page->receive();
        if (message.contains("channel")) streaming.insert(message["channel"].get<long long>());
        peak = std::max(peak, harness.resident_bytes());
        std::this_thread::sleep_for(2ms);  // a page that takes one message every few milliseconds
    }
    EXPECT_EQ(streaming, all) << "every shell gets its turn";
    EXPECT_LT(peak - before, 64u << 20) << "peak " << peak << ", before " << before;

    // The page's own call is answered behind the bound of output in flight and what the two
    // sockets buffer (a few MiB on loopback), not behind a backlog.
    call(answer_id, "terminal_resize", {{"id", "t1"}, {"cols", 100}, {"rows", 30}});
    std::size_t ahead = 0;
    for (;;) {
        Json message = page->receive();
        if (message.value("id", Json()) == answer_id) {
            EXPECT_EQ(message["ok"], true) << message.dump();
            break;
        }
        ahead += message.dump().size();
        ASSERT_LT(ahead, 256u << 20) << "the answer waits behind a backlog";
    }
    EXPECT_LT(ahead, 4 * PageSink::room_bytes) << ahead << " bytes were queued ahead of the answer";

    close_until_exited(all);
    EXPECT_LE(settled_threads(idle_threads), idle_threads) << "threads the terminals used are left";
    const std::size_t after = harness.resident_bytes();
    EXPECT_LT(after, before + before / 10) << "before " << before << ", peak " << peak << ", after " << after;
}

}  // namespace
