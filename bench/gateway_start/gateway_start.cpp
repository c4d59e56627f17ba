// Time from a gateway start to its first "welcome": the host's start (runtime
// checks, unpacking, supervision) against plain `tar -xzf` of the same archive
// and `node` starting the same script, cold (nothing unpacked) and warm.
//
// Usage: bench_gateway_start [runs]  (resources from KESTRINE_RESOURCE_DIR or <exe dir>/resources)

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/host/support/free_port.hpp"
#include "commands/gateway/process.hpp"
#include "platform/headless/headless_app.hpp"

// Measures how long a gateway takes from its start to its first "welcome" over WebSocket, once
// through the host and once with plain tar and node. Each run gives either side one cold and one
// warm sample: host_run and reference_run pick a free port, publish it in KESTRINE_GATEWAY_PORT,
// start the gateway and poll with wait_for_welcome. The variable must be set before the start,
// because spawned programs inherit it through this environment. main gathers the samples and
// reports medians; one failed start ends the benchmark without figures.
extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;
using kestrine::AppContext;
using kestrine::AppPaths;
using kestrine::test_support::free_port;

constexpr auto welcome_limit = std::chrono::seconds(60);

// One attempt on a new connection: connect, handshake, read a single frame, each only if the step
// before succeeded. A refused connection, normal while the gateway is still starting, is simply
// false.
bool welcome_from(std::uint16_t port) {
    boost::asio::io_context io;
    beast::websocket::stream<beast::tcp_stream> socket(io);
    beast::error_code error;
    beast::get_lowest_layer(socket).connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
    if (!error) socket.handshake("127.0.0.1", "/", error);
    beast::flat_buffer frame;
    if (!error) socket.read(frame, error);
    return !error && beast::buffers_to_string(frame.data()).find("\"welcome\"") != std::string::npos;
}

// The 2 ms pause between attempts limits how finely a start can be timed. The time limit is
// checked after a failed attempt, so at least one is made.
bool wait_for_welcome(std::uint16_t port) {
    auto give_up = Clock::now() + welcome_limit;
    while (!welcome_from(port)) {
        if (Clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program in a process group of its own with its output discarded.
pid_t spawn_quietly(const std::vector<std::string>& argv, const fs::path& working_dir) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // With the default group of 0 the child leads a new group whose id is its own pid, which is
    // what lets end_group signal `-pid`.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    std::vector<char*> pointers;
    // The pointers borrow from `argv`, which outlives the spawn call.
    for (const auto& text : argv) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument must be a path to the program. A
    // failed start returns -1.
    if (posix_spawn(&pid, pointers[0], &actions, &attributes, pointers.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Takes the pid of a group leader from spawn_quietly, already checked for failure. SIGKILL reaches
// the whole group, including children that stayed in it, and waitpid then reaps the leader.
void end_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

struct Timings {
    std::vector<double> cold, warm;
};

// Plain tools: unpack with tar (cold only), then node runs the script until its welcome.
std::optional<Timings> reference_run(const fs::path& resources, const fs::path& folder) {
    Timings timings;
    // Cold must come first: it unpacks the folder that the warm round starts from.
    for (bool cold : {true, false}) {
        std::uint16_t port = free_port();
        ::setenv("KESTRINE_GATEWAY_PORT", std::to_string(port).c_str(), 1);
        // The clock starts before the unpacking, so the cold sample covers tar and node together
        // and the warm one only node.
        auto start = Clock::now();
        if (cold) {
            fs::create_directories(folder);
            pid_t tar = spawn_quietly({"/usr/bin/tar", "-xzf", (resources / "gateway-bundle.tar.gz").string(), "-C",
                                       folder.string()},
                                      folder);
            int status = 0;
            // node runs files from the archive, so tar has to end first, and with status 0.
            if (tar < 0 || ::waitpid(tar, &status, 0) < 0 || status != 0) return std::nullopt;
        }
        pid_t node = spawn_quietly({(resources / "node").string(), (folder / "node_modules/tsx/dist/cli.mjs").string(),
                                    (folder / "src/gateway/start.ts").string()},
                                   folder);
        if (node < 0) return std::nullopt;
        bool welcomed = wait_for_welcome(port);
        (cold ? timings.cold : timings.warm).push_back(seconds_since(start));
        // Runs before the check of `welcomed`, so a gateway that stayed silent is ended too.
        end_group(node);
        if (!welcomed) return std::nullopt;
    }
    return timings;
}

// The host: a start with nothing unpacked, a stop, then a start over the unpacked runtimes.
std::optional<Timings> host_run(const fs::path& resources, const fs::path& app_data) {
    AppContext context;
    context.package.version = "1.7.2";
    // main passes a new app_data folder for each run, which is what makes the first start cold.
    kestrine::headless::HeadlessApp app(context, {}, AppPaths{resources.parent_path(), resources, app_data});
    app.state().manage(kestrine::GatewaySidecar{});
    Timings timings;
    for (bool cold : {true, false}) {
        std::uint16_t port = free_port();
        ::setenv("KESTRINE_GATEWAY_PORT", std::to_string(port).c_str(), 1);
        auto start = Clock::now();
        // A failed start skips the wait, which would otherwise last the full 60 seconds. The
        // gateway is stopped after either outcome, and what the cold start unpacked stays for the
        // warm one.
        bool welcomed = kestrine::start_gateway_sidecar(app).ok() && wait_for_welcome(port);
        (cold ? timings.cold : timings.warm).push_back(seconds_since(start));
        (void)kestrine::stop_gateway_sidecar(app);
        if (!welcomed) return std::nullopt;
    }
    return timings;
}

// Needs at least one value; main reports only after a complete run. An even count gives the upper
// middle value: {1, 2, 3, 4} gives 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

fs::path resource_dir() {
    if (const char* configured = std::getenv("KESTRINE_RESOURCE_DIR")) return configured;
    return kestrine::current_executable_dir() / "resources";
}

// Diagnostics of the host and the gateway would drown the results.
class QuietStderr {
public:
    // Keeps a duplicate of the real stderr and points descriptor 2 at /dev/null. The destructor
    // puts the duplicate back, so the silence lasts exactly as long as the object.
    QuietStderr() : saved_(::dup(STDERR_FILENO)) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    ~QuietStderr() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

}  // namespace

int main(int argc, char** argv) {
    // Without an argument there are 5 runs; 0, a negative number or text that is not a number
    // becomes 1.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fs::path resources = resource_dir();
    if (!fs::exists(resources / "gateway-bundle.tar.gz") || !fs::exists(resources / "node")) {
        std::fprintf(stderr, "bench_gateway_start: no gateway-bundle.tar.gz and node in %s\n", resources.c_str());
        return 1;
    }
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/kestrine-bench-gateway-XXXXXX";
    fs::path scratch = ::mkdtemp(pattern);
    Timings host, reference;
    bool complete = true;
    {
        // Lives in a block of its own, so stderr is back before the failure message below is
        // printed.
        QuietStderr quiet;
        for (int run = 0; run < runs && complete; ++run) {
            // Folders carry the run number, so no cold start finds what an earlier run unpacked.
            auto ours = host_run(resources, scratch / ("host-" + std::to_string(run)));
            auto plain = reference_run(resources, scratch / ("plain-" + std::to_string(run)));
            complete = ours && plain;
            // Leaves before the dereferences below, which need both results.
            if (!complete) break;
            for (auto [into, from] : {std::pair{&host, &*ours}, std::pair{&reference, &*plain}}) {
                into->cold.insert(into->cold.end(), from->cold.begin(), from->cold.end());
                into->warm.insert(into->warm.end(), from->warm.begin(), from->warm.end());
            }
        }
    }
    // With an error code, a failed removal does not throw and cost the results.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    if (!complete) {
        std::fprintf(stderr, "bench_gateway_start: a gateway did not send its welcome\n");
        return 1;
    }
    // 1500 ms for the host against 1000 ms for the plain tools prints a ratio of 1.50; below 1 the
    // host was faster.
    auto report = [](const char* name, const std::vector<double>& ours, const std::vector<double>& plain) {
        double host_ms = median(ours) * 1000, plain_ms = median(plain) * 1000;
        std::printf("%-5s start to welcome: host %8.1f ms, tar+node %8.1f ms, ratio %.2f\n", name, host_ms, plain_ms,
                    host_ms / plain_ms);
    };
    std::printf("gateway start, median of %d runs\n", runs);
    report("cold", host.cold, reference.cold);
    report("warm", host.warm, reference.warm);
    return 0;
}
