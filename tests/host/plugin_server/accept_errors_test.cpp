// Out of file handles: the server keeps accepting in both modes, pauses
// between failed accepts instead of spinning, and writes its "Accept error"
// line at most once a second. Each case runs in a forked child whose
// RLIMIT_NOFILE is lowered, so the test process keeps its own handles.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "server_fixture.hpp"

using namespace kestrine;
using namespace kestrine::test_support;

namespace {

struct Outcome {
    int accept_lines = 0;      // "Accept error" lines written while the handles ran out
    bool counted_left_out = false;
    bool named_the_error = false;
    bool answered = false;     // the waiting connection was taken once handles were free
    std::string first_line;
};

// Fills every free file handle under a limit of 64; returns the fillers.
std::vector<int> exhaust_handles() {
    rlimit limit{64, 64};
    setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> fillers;
    for (int fd; (fd = dup(0)) >= 0;) fillers.push_back(fd);
    return fillers;
}

// Sends `request` and waits up to 5 s for the server to answer or close:
// either means the connection was accepted.
bool accepted(int client, const std::string& request, bool tls) {
    timeval wait{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    (void)!write(client, request.data(), request.size());
    char reply[64] = {};
    ssize_t got = read(client, reply, sizeof reply - 1);
    if (tls) return got >= 0 || errno == ECONNRESET;
    return got > 0 && std::string(reply).starts_with("HTTP/1.1 ");
}

Outcome run_out_of_handles(bool tls) {
    TempDir dir;
    LogRecorder log;
    plugin_server::ServerThread server;
    plugin_server::ServerOptions options;
    options.https_port = 0;
    options.http_port = 0;
    options.log = log.sink();
    std::optional<plugin_server::CertPair> certs;
    if (tls) {
        (void)plugin_server::generate_dev_certs(dir.path(), std::chrono::system_clock::now());
        certs = plugin_server::CertPair{dir.path() / "localhost.crt", dir.path() / "localhost.key"};
    }
    auto port = plugin_server::serve(server.io(), dir.path() / "plugins", certs, options);
    Outcome outcome;
    if (!port) return outcome;
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::vector<int> fillers = exhaust_handles();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    for (const auto& line : log.lines()) {
        if (!line.starts_with("[PluginServer] Accept error: ")) continue;
        if (++outcome.accept_lines == 1) outcome.first_line = line;
        if (line.find(" more left out)") != std::string::npos) outcome.counted_left_out = true;
        if (line.find("Too many open files") != std::string::npos) outcome.named_the_error = true;
    }
    for (int fd : fillers) close(fd);
    outcome.answered = accepted(client, tls ? "not a TLS hello\r\n\r\n" : "GET /missing HTTP/1.1\r\nHost: x\r\n\r\n", tls);
    close(client);
    return outcome;
}

// Runs `run_out_of_handles` in a child and reads its outcome back through a pipe.
Outcome in_child(bool tls) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        Outcome outcome = run_out_of_handles(tls);
        Json report{{"lines", outcome.accept_lines}, {"leftOut", outcome.counted_left_out},
                    {"named", outcome.named_the_error}, {"answered", outcome.answered},
                    {"first", outcome.first_line}};
        std::string text = report.dump();
        (void)!write(pipe_fds[1], text.data(), text.size());
        _exit(0);
    }
    close(pipe_fds[1]);
    std::string text;
    char chunk[512];
    for (ssize_t got; (got = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, got);
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Json report = Json::parse(text, nullptr, false);
    Outcome outcome;
    if (!report.is_object()) return outcome;
    outcome.accept_lines = report["lines"];
    outcome.counted_left_out = report["leftOut"];
    outcome.named_the_error = report["named"];
    outcome.answered = report["answered"];
    outcome.first_line = report["first"];
    return outcome;
}

TEST(PluginServerAcceptErrors, OutOfHandlesTheServerPausesThrottlesItsLineAndGoesOn) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "HTTPS" : "HTTP");
        Outcome outcome = in_child(tls);
        EXPECT_EQ(outcome.first_line, "[PluginServer] Accept error: Too many open files (os error 24)");
        EXPECT_TRUE(outcome.named_the_error);
        // 2.5 s of failing accepts: the first line at once, then at most one a second.
        EXPECT_GE(outcome.accept_lines, 2);
        EXPECT_LE(outcome.accept_lines, 4);
        EXPECT_TRUE(outcome.counted_left_out) << "the later lines count the ones left out";
        EXPECT_TRUE(outcome.answered) << "the waiting connection was never taken";
    }
}

}  // namespace
