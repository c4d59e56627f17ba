// More pending calls than the runtime has workers: bridge connects to a
// gateway that never answers and pastes into shells that read nothing. Every
// other command still answers at once.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "core/app_config.hpp"
#include "app/command_list.hpp"
#include "commands/terminal/terminal_session.hpp"
#include "git/git_fixture.hpp"
#include "platform/headless/headless_app.hpp"
#include "support/page_fixture.hpp"

using namespace kestrine;
using namespace std::chrono_literals;

namespace {

// Used for the pastes and again for the connects, so 64 calls are pending at once. Lowering it to
// the number of workers or less would let the test pass even if each pending call held a worker.
constexpr int pending_each = 32;
// How long an unrelated command may take while the host is loaded (a liveness bound, not a speed target).
constexpr auto answer_bound = 100ms;

// Takes TCP connections into its backlog and never says a word.
class SilentGateway {
public:
    // Port 0 lets the system pick a free port, which port() then reports. This constructor also
    // binds and listens, so the kernel completes connections although nothing here accepts them.
    SilentGateway() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {}
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    // Must stay above the acceptor, which is built from it and has to be destroyed first.
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
};

// A host with a real repository, a silent gateway and terminals. The app is the last member, so it
// is destroyed before the context and the pages that the context points to.
class LoadedHost : public ::testing::Test {
protected:
    // The environment is set before the first commit and before any shell starts, because git and
    // the shells inherit it. An interactive sh would run the file named by ENV, hence its removal.
    void SetUp() override {
        ::setenv("SHELL", "/bin/sh", 1);
        ::setenv("HOME", home.path().c_str(), 1);
        ::unsetenv("ENV");
        // HOME is an empty folder, so git finds no identity there and could refuse to commit
        // without these.
        for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) ::setenv(name, "Test Author", 1);
        for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) ::setenv(name, "author@example.com", 1);
        repo.write("readme.txt", "hello\n");
        repo.commit_all("first");
        repo.write("readme.txt", "hello again\n");

        pages.add("/index.html", "main");
        context.pages = &pages.table();
        context.config.windows = {WindowOptions{.label = "main"}};
        AppHooks hooks;
        hooks.commands = [](Application& app, CommandCall& call) { return application_commands().dispatch(app, call); };
        app = std::make_unique<headless::HeadlessApp>(context, std::move(hooks), AppPaths{});
        ASSERT_TRUE(app->start());
        // No setup hook is given, so the states that the gateway and terminal commands look up are
        // put in by hand.
        app->state().manage(AppConfig{"127.0.0.1", gateway.port(), std::nullopt});
        app->state().emplace<terminal::TerminalState>();
    }

    void TearDown() override {
        // Closing a terminal ends its pending paste, so this comes before the host is stopped.
        app->state().get<terminal::TerminalState>()->close_all();
        app->stop();
    }

    std::future<Result<Json>> send(const std::string& name, Json args) { return app->call("main", name, std::move(args)); }

    // Waits without a limit, so it suits only calls that are sure to finish.
    Result<Json> call(const std::string& name, Json args) { return send(name, std::move(args)).get(); }

    // Answered with success within the bound.
    ::testing::AssertionResult answers_in_time(const std::string& name, Json args) {
        auto answer = send(name, std::move(args));
        // The bounded wait comes before get(), which would block for good on a call that is stuck.
        if (answer.wait_for(answer_bound) != std::future_status::ready)
            return ::testing::AssertionFailure() << name << " did not answer within " << answer_bound.count() << " ms";
        auto outcome = answer.get();
        if (!outcome) return ::testing::AssertionFailure() << name << ": " << outcome.error();
        return ::testing::AssertionSuccess();
    }

    void expect_others_answer() {
        EXPECT_TRUE(answers_in_time("file_exists", {{"filePath", repo.file("readme.txt").string()}}));
        EXPECT_TRUE(answers_in_time("get_gateway_config", Json::object()));
        EXPECT_TRUE(answers_in_time("project_git_status", {{"cwd", repo.path()}}));
    }

    // Shells that run a command which never reads: pastes into them never finish.
    void open_stuck_terminals() {
        // All creates are sent before the first wait. Their channels are 1 to 32 and the connects
        // use 100 to 131, so the two never share one.
        std::vector<std::future<Result<Json>>> created;
        for (int i = 0; i < pending_each; ++i)
            created.push_back(send("terminal_create", {{"id", "stuck" + std::to_string(i)}, {"cols", 80}, {"rows", 24},
                                                       {"onEvent", {{"__channel", i + 1}}}}));
        for (auto& answer : created) ASSERT_TRUE(answer.get());
        // Raw mode without echo leaves the input unread in the terminal's buffer, and sleep never
        // reads it. This short line itself is still taken by the shell.
        for (int i = 0; i < pending_each; ++i)
            ASSERT_TRUE(call("terminal_write", {{"id", "stuck" + std::to_string(i)}, {"data", "stty raw -echo; sleep 600\n"}}));
        std::this_thread::sleep_for(500ms);  // the shells have started `sleep`
    }

    test_support::TempDir home;
    test_support::Repo repo;
    SilentGateway gateway;
    test_support::PageFixture pages;
    AppContext context;
    std::unique_ptr<headless::HeadlessApp> app;
};

TEST_F(LoadedHost, OtherCommandsAnswerWhileConnectsAndPastesArePending) {
    open_stuck_terminals();
    // One MiB is far more than a terminal's input buffer holds, so the write cannot complete
    // without a reader.
    const std::string paste(1 << 20, 'p');
    std::vector<std::future<Result<Json>>> pastes, connects;
    for (int i = 0; i < pending_each; ++i) {
        pastes.push_back(send("terminal_write", {{"id", "stuck" + std::to_string(i)}, {"data", paste}}));
        connects.push_back(send("gw_bridge_connect", {{"onEvent", {{"__channel", 100 + i}}}}));
    }
    std::this_thread::sleep_for(300ms);
    // The load is real: nothing of it has been answered.
    for (auto& answer : pastes) ASSERT_EQ(answer.wait_for(0ms), std::future_status::timeout);
    for (auto& answer : connects) ASSERT_EQ(answer.wait_for(0ms), std::future_status::timeout);

    expect_others_answer();
    // stuck0 still has a paste waiting, so resize and close must not queue behind it.
    EXPECT_TRUE(answers_in_time("terminal_resize", {{"id", "stuck0"}, {"cols", 120}, {"rows", 40}}));
    EXPECT_TRUE(answers_in_time("terminal_close", {{"id", "stuck0"}}));
    // The close has to release the paste with an error rather than leave its caller waiting.
    ASSERT_EQ(pastes[0].wait_for(1s), std::future_status::ready);
    EXPECT_EQ(pastes[0].get().error(), "Terminal is no longer running");
    expect_others_answer();
}

}  // namespace
