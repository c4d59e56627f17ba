// Host liveness under load: 200 mixed task commands (file_stat, git status on a
// small repository, terminal writes) issued at once, with 20 terminals stuck on
// a paste their shell never reads and 20 bridge connects to a gateway that
// never answers, against the same 200 with nothing blocked.

#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/app_config.hpp"
#include "app/command_list.hpp"
#include "commands/terminal/terminal_session.hpp"
#include "platform/headless/headless_app.hpp"
#include "platform/process/child_process.hpp"

using namespace kestrine;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Dealt out by i % 3 in mixed_round: 67 file_stat calls, 67 git status calls and 66 terminal
// writes.
constexpr int mixed_commands = 200;
constexpr int blocked_terminals = 20;
constexpr int pending_connects = 20;
constexpr int writing_terminals = 4;
constexpr int rounds = 3;

void run_shell(const std::string& script) {
    if (std::system(script.c_str()) != 0) throw std::runtime_error("failed: " + script);
}

Json channel(int id) { return {{"__channel", id}}; }

class Host {
public:
    // The repository holds one committed line and one uncommitted line, so git status has a change
    // to report. The shell steps are chained with &&, so one failing step fails the whole set-up.
    Host(const fs::path& folder, std::uint16_t gateway_port) : repo_(folder / "repo") {
        fs::create_directories(repo_);
        std::ofstream(repo_ / "a.txt") << "one\n";
        run_shell("cd " + repo_.string() + " && git init -q -b main && git add -A && "
                  "git -c user.name=bench -c user.email=bench@example.com commit -q -m first && echo two >> a.txt");
        context_.config.windows = {WindowOptions{.label = "main"}};
        AppHooks hooks;
        hooks.commands = [](Application& app, CommandCall& call) { return application_commands().dispatch(app, call); };
        app_ = std::make_unique<headless::HeadlessApp>(context_, std::move(hooks), AppPaths{});
        if (auto started = app_->start(); !started) throw std::runtime_error(started.error());
        // Both states have to be in place before the first command is sent. The port is that of
        // the silent gateway, and the destructor fetches the TerminalState again.
        app_->state().manage(AppConfig{"127.0.0.1", gateway_port, std::nullopt});
        app_->state().emplace<terminal::TerminalState>();
    }
    // Closes the terminals while the application still runs, then stops it. The pending futures
    // are a member, so they outlast both steps.
    ~Host() {
        app_->state().get<terminal::TerminalState>()->close_all();
        app_->stop();
    }

    std::future<Result<Json>> send(const std::string& name, Json args) { return app_->call("main", name, std::move(args)); }

    // Waits for the answer, unlike send, so set-up steps run strictly one after another and an
    // error ends the bench.
    void must(const std::string& name, Json args) {
        auto outcome = send(name, std::move(args)).get();
        if (!outcome) throw std::runtime_error(name + ": " + outcome.error());
    }

    // The create must be answered before the write, which names the same id. An answered write
    // does not show that the shell has run the setup line; main sleeps to allow for that.
    void open_terminal(const std::string& id, int events, const std::string& setup) {
        must("terminal_create", {{"id", id}, {"cols", 80}, {"rows", 24}, {"onEvent", channel(events)}});
        must("terminal_write", {{"id", id}, {"data", setup}});
    }

    // Seconds until all 200 mixed commands have answered.
    double mixed_round() {
        std::vector<std::future<Result<Json>>> answers;
        auto start = Clock::now();
        for (int i = 0; i < mixed_commands; ++i) {
            switch (i % 3) {
            case 0: answers.push_back(send("file_stat", {{"filePath", (repo_ / "a.txt").string()}})); break;
            case 1: answers.push_back(send("project_git_status", {{"cwd", repo_.string()}})); break;
            default:
                // Here i is 2, 5, 8, 11 and so on, and i % 4 gives 2, 1, 0, 3 in turn, so the
                // writes spread over all four work terminals.
                answers.push_back(send("terminal_write", {{"id", "work" + std::to_string(i % writing_terminals)},
                                                          {"data", "line " + std::to_string(i) + "\n"}}));
            }
        }
        for (auto& answer : answers)
            if (auto outcome = answer.get(); !outcome) throw std::runtime_error(outcome.error());
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    double best_of_rounds() {
        // Taking the minimum drops rounds slowed by other activity: 40, 35 and 38 ms give 35.
        double best = 1e9;
        for (int i = 0; i < rounds; ++i) best = std::min(best, mixed_round());
        return best;
    }

    std::vector<std::future<Result<Json>>> pending;

private:
    fs::path repo_;
    AppContext context_;
    std::unique_ptr<headless::HeadlessApp> app_;
};

}  // namespace

int main() {
    process::ignore_sigpipe();
    auto folder = fs::temp_directory_path() / ("kestrine-runtime-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("SHELL", "/bin/sh", 1);
    ::setenv("HOME", folder.c_str(), 1);
    ::unsetenv("ENV");
    // Takes connections into its backlog and never answers.
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port, which is read back below for the Host. The acceptor
    // sits outside the try block, so it outlives the Host.
    boost::asio::ip::tcp::acceptor silent_gateway(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    int status = 0;
    try {
        Host host(folder, silent_gateway.local_endpoint().port());
        // cat drains its input, so these writes keep completing. Channel ids are 1 to 4 here, 100
        // to 119 for the blocked terminals and 1000 to 1019 for the connects, so none collide.
        for (int i = 0; i < writing_terminals; ++i)
            host.open_terminal("work" + std::to_string(i), i + 1, "stty -echo; cat > /dev/null\n");
        for (int i = 0; i < blocked_terminals; ++i)
            host.open_terminal("blocked" + std::to_string(i), 100 + i, "stty raw -echo; sleep 600\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        (void)host.mixed_round();  // warms the caches
        double free = host.best_of_rounds();

        // 1,048,576 bytes, far more than a terminal's input queue holds, so the write cannot
        // finish while the shell sleeps.
        const std::string paste(1 << 20, 'p');
        for (int i = 0; i < blocked_terminals; ++i)
            host.pending.push_back(host.send("terminal_write", {{"id", "blocked" + std::to_string(i)}, {"data", paste}}));
        for (int i = 0; i < pending_connects; ++i)
            host.pending.push_back(host.send("gw_bridge_connect", {{"onEvent", channel(1000 + i)}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // A zero wait only polls. Had a paste or connect already been answered, even with an
        // error, the second measurement would not be of a host under blocked calls.
        for (auto& answer : host.pending)
            if (answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                throw std::runtime_error("a call meant to stay pending was answered");
        double blocked = host.best_of_rounds();

        std::printf("200 mixed commands, nothing blocked:                  %8.1f ms\n", free * 1000);
        std::printf("the same with 20 stuck pastes and 20 pending connects: %8.1f ms\n", blocked * 1000);
        // With 40 ms free and 50 ms blocked this prints 1.250. The goal is only printed and does
        // not affect the exit status.
        std::printf("ratio (blocked / free): %.3f (goal <= 1.5)\n", blocked / free);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "[Kestrine] runtime bench failed: %s\n", failure.what());
        status = 1;
    }
    fs::remove_all(folder);
    return status;
}
