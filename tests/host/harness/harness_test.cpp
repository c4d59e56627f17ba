/*
 * Runs a headless application behind an HTTP and WebSocket server on a local port and talks to it
 * as a page would. The fixture starts the application, then the server over it, and a test
 * connects with the server's token and a window label in the query. A call sent as JSON with an id
 * reaches `test_commands` or a built-in facility, and its answer returns on the same socket under
 * that id. `ran` shows whether calls got as far as the application's own commands. The last test
 * leaves the server out and submits calls with chosen origins directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/access_tables.hpp"
#include "platform/headless/harness_server.hpp"
#include "support/page_fixture.hpp"
#include "support/ws_client.hpp"

using namespace kestrine;
using kestrine::test_support::WsClient;

namespace {

// Pages whose going away a "watch_page" call has seen.
std::atomic<int> pages_gone{0};

// Application commands of the test: "echo" answers its arguments; "count_to"
// sends 1..n on its channel from a worker thread, then answers "done";
// "watch_page" counts the calling page in `pages_gone` once it has gone.
bool test_commands(Application& app, CommandCall& call, std::atomic<int>& ran) {
    // Counted up front and taken back at the end for a name not handled here, so `ran` holds just
    // the calls this function answered. Tests that expect a refusal compare it with 0.
    ++ran;
    if (call.name == "watch_page") {
        // The callback captures nothing and touches only a namespace-level counter, so it does not
        // depend on the fixture still being there when the page goes.
        call.sink->when_gone([] { ++pages_gone; });
        call.reply.resolve(nullptr);
        return true;
    }
    if (call.name == "echo") {
        call.reply.resolve(call.args);
        return true;
    }
    if (call.name == "count_to") {
        // The page passes a channel as an object such as {"__channel": 3}. Without one the call is
        // rejected but still counts as handled, hence the `true`.
        auto channel = call.channel_arg("onEvent");
        if (!channel) {
            call.reply.reject("onEvent missing");
            return true;
        }
        // A missing `n` reads as 0: nothing is sent and "done" follows at once.
        int n = call.args.value("n", 0);
        // The worker can outlive this function, so it takes its own channel and reply instead of
        // references into `call`. Sending and resolving on one thread puts the last number ahead
        // of the answer, which the channel order test relies on.
        app.runtime().spawn([channel = *channel, n, reply = call.reply] {
            for (int i = 1; i <= n; ++i) channel.send(i);
            reply.resolve("done");
        });
        return true;
    }
    --ran;
    return false;
}

// One application with the single window "main" and one server for each test. Members are
// destroyed in reverse order, so the server goes before the application it was given, and both go
// before `pages`, whose table the context only points to.
class HarnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        pages.add("/index.html", "<!doctype html><title>main page</title>")
            .add("/canvas.html", "<!doctype html><title>canvas page</title>");
        context.pages = &pages.table();
        context.authority = build_command_authority();
        context.config.version = "1.7.2";
        context.config.windows = {WindowOptions{.label = "main"}};
        AppHooks hooks;
        // The hook keeps `this`, so no call may come in after the fixture has gone; TearDown stops
        // the server and the application while `ran` still exists.
        hooks.commands = [this](Application& app, CommandCall& call) { return test_commands(app, call, ran); };
        app = std::make_unique<headless::HeadlessApp>(context, std::move(hooks), AppPaths{});
        ASSERT_TRUE(app->start());
        server = std::make_unique<headless::HarnessServer>(*app, *context.pages);
        // Port 0 lets the system pick a free port, which tests then read from the server.
        ASSERT_TRUE(server->start(0));
    }
    // The reverse of the start: the server is stopped while the application it hands calls to is
    // still running.
    void TearDown() override {
        server->stop();
        app->stop();
    }
    // The label in the query says for which window the connection calls. It is not checked at
    // connecting: "settings" is not among the configured windows and still gets a socket.
    std::string ipc(const std::string& window = "main") {
        return "/ipc?token=" + server->token() + "&window=" + window;
    }

    test_support::PageFixture pages;
    AppContext context;
    std::atomic<int> ran{0};
    std::unique_ptr<headless::HeadlessApp> app;
    std::unique_ptr<headless::HarnessServer> server;
};

// The token is made anew at each call of `make_access_token`, so another one must differ from the
// server's.
TEST_F(HarnessTest, AddressLineCarriesPortAndToken) {
    EXPECT_NE(server->port(), 0);
    EXPECT_EQ(server->token().size(), 32u);
    EXPECT_EQ(server->address(),
              "http://127.0.0.1:" + std::to_string(server->port()) + "/?token=" + server->token());
    EXPECT_NE(headless::make_access_token(), server->token());
}

// "/canvas" is found once the query is dropped and ".html" added; "/nope/unknown" fits nothing and
// falls back to the main page. Neither request carries a token, so pages are served without one.
TEST_F(HarnessTest, ServesPagesWithTheFallbackOrder) {
    auto main = test_support::http_get(server->port(), "/?token=" + server->token());
    EXPECT_EQ(main.status, 200);
    EXPECT_NE(main.body.find("main page"), std::string::npos);
    EXPECT_EQ(main.content_type, "text/html; charset=utf-8");
    EXPECT_NE(test_support::http_get(server->port(), "/canvas?theme=dark").body.find("canvas page"), std::string::npos);
    EXPECT_NE(test_support::http_get(server->port(), "/nope/unknown").body.find("main page"), std::string::npos);
}

// The right token with one character more is refused too, so a matching start is not enough. Over
// plain HTTP, without the upgrade to a WebSocket, even the right token gets 403.
TEST_F(HarnessTest, RefusesConnectionsWithoutTheToken) {
    EXPECT_FALSE(WsClient::connect(server->port(), "/ipc"));
    EXPECT_FALSE(WsClient::connect(server->port(), "/ipc?token=wrong"));
    EXPECT_FALSE(WsClient::connect(server->port(), "/ipc?token=" + server->token() + "x"));
    EXPECT_EQ(test_support::http_get(server->port(), "/ipc?token=" + server->token()).status, 403);
    EXPECT_EQ(ran, 0);
}

TEST_F(HarnessTest, CallsRoundTripWithTheirIds) {
    auto client = WsClient::connect(server->port(), ipc());
    ASSERT_TRUE(client);
    auto reply = client->call(7, "echo", {{"text", "你好"}});
    EXPECT_EQ(reply, (Json{{"id", 7}, {"ok", true}, {"value", {{"text", "你好"}}}}));
    EXPECT_EQ(client->call(8, "no_such_command"),
              (Json{{"id", 8}, {"ok", false}, {"error", "Command no_such_command not found"}}));
    // Either sign of a refusal is enough, as the wording for an empty name with an array for
    // arguments is not fixed here.
    auto malformed = client->call(9, "", Json::array());
    EXPECT_TRUE(malformed["ok"] == false || malformed["error"].is_string());
}

// Nesting that would overflow the stack while the message is copied or freed.
std::string nested(const std::string& open, const std::string& inner, const std::string& close, int depth) {
    // A depth of 3 with "[", "1" and "]" gives [[[1]]]. The loops need no recursion, so the depth
    // costs the test only memory.
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

// Both refusals carry a null id, even the first, whose id 1 stands ahead of the nesting, so a page
// cannot match such an answer to its call by id.
TEST_F(HarnessTest, DeeplyNestedCallsAreRefusedAndTheHarnessLives) {
    auto client = WsClient::connect(server->port(), ipc());
    ASSERT_TRUE(client);
    const std::string deep_args = R"({"id":1,"cmd":"echo","args":{"a":)" + nested("[", "1", "]", 100000) + "}}";
    const std::string deep_id = R"({"id":)" + nested("{\"x\":", "1", "}", 100000) + R"(,"cmd":"echo"})";
    for (const auto& text : {deep_args, deep_id}) {
        client->send_text(text);
        Json reply = client->receive();
        EXPECT_EQ(reply, (Json{{"id", nullptr}, {"ok", false},
                               {"error", "malformed call: JSON nested deeper than 512 levels"}}));
    }
    EXPECT_EQ(ran, 0);
    // The same connection goes on; nesting within the limit still arrives whole.
    Json within = Json::parse(nested("[", "1", "]", 500));
    // 500 arrays inside the arguments object inside the call object make 502 levels, still under
    // the limit of 512.
    EXPECT_EQ(client->call(2, "echo", {{"a", within}}), (Json{{"id", 2}, {"ok", true}, {"value", {{"a", within}}}}));
}

// JSON escapes of one half of a surrogate pair are refused by the reader; the caller still
// gets its answer under its own id, wherever the id stands in the call.
TEST_F(HarnessTest, ACallWithALoneSurrogateIsAnsweredUnderItsId) {
    auto client = WsClient::connect(server->port(), ipc());
    ASSERT_TRUE(client);
    const std::pair<std::string, int> calls[] = {
        {R"({"id":5,"cmd":"echo","args":{"text":"broken \ud83d emoji"}})", 5},
        {R"({"cmd":"echo","args":{"text":"\udc00 and \\ud800 text"},"id":6})", 6},
    };
    for (const auto& [text, id] : calls) {
        client->send_text(text);
        Json reply = client->receive();
        EXPECT_EQ(reply["id"], id) << text;
        EXPECT_EQ(reply["ok"], false);
        EXPECT_TRUE(reply["error"].get<std::string>().starts_with("malformed call: ")) << reply.dump();
    }
    EXPECT_EQ(ran, 0);
    // A pair that belongs together is a character like any other.
    client->send_text(R"({"id":8,"cmd":"echo","args":{"text":"\ud83d\ude42"}})");
    EXPECT_EQ(client->receive()["value"]["text"], "\xF0\x9F\x99\x82");
}

TEST_F(HarnessTest, AClosedConnectionIsAPageThatHasGone) {
    // The counter belongs to the whole test program, so only its change is compared.
    int before = pages_gone;
    {
        // The client's scope is the connection's lifetime: leaving the block closes it, and until
        // then nothing may be counted.
        auto client = WsClient::connect(server->port(), ipc());
        ASSERT_TRUE(client);
        EXPECT_EQ(client->call(1, "watch_page")["ok"], true);
        EXPECT_EQ(pages_gone, before);
    }
    // The server notices the close in its own time, so the test polls in steps of 1 ms, for about
    // 5 s at least, before it judges.
    for (int i = 0; i < 5000 && pages_gone == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(pages_gone, before + 1);
}

TEST_F(HarnessTest, ChannelMessagesArriveInOrderBeforeTheReply) {
    auto client = WsClient::connect(server->port(), ipc());
    ASSERT_TRUE(client);
    // Sent without waiting, because 500 channel messages come ahead of the answer; `reply_to`
    // gathers them in `before` until the answer to id 1 arrives.
    client->send({{"id", 1}, {"cmd", "count_to"}, {"args", {{"n", 500}, {"onEvent", {{"__channel", 3}}}}}});
    std::vector<Json> before;
    auto reply = client->reply_to(1, &before);
    EXPECT_EQ(reply["value"], "done");
    ASSERT_EQ(before.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(before[i], (Json{{"channel", 3}, {"message", i + 1}}));
}

// With nobody there to choose files, a test queues the outcome beforehand. One queued entry serves
// one dialog, so the second `dialog.open` finds nothing left.
TEST_F(HarnessTest, QueuedPathsAnswerTheNextFileDialogs) {
    auto client = WsClient::connect(server->port(), ipc("main"));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->call(1, "harness.queue_open_dialog", {{"paths", {"/srv/a", "/srv/b"}}})["value"], true);
    Json options = {{"options", {{"directory", true}, {"multiple", true}}}};
    EXPECT_EQ(client->call(2, "dialog.open", options)["value"], (Json{"/srv/a", "/srv/b"}));
    // Nothing queued: the dialog answers as cancelled.
    EXPECT_EQ(client->call(3, "dialog.open", options)["value"], nullptr);
    // A single entry that is not a text refuses the whole list.
    EXPECT_EQ(client->call(4, "harness.queue_open_dialog", {{"paths", {"/srv/a", 3}}})["error"],
              "harness.queue_open_dialog needs paths: an array of texts");
}

TEST_F(HarnessTest, FacilityCallsAreCheckedByWindowLabel) {
    auto settings = WsClient::connect(server->port(), ipc("settings"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->call(1, "window.set_title", {{"title", "x"}})["error"],
              "Command window.set_title not allowed by ACL");
    auto main = WsClient::connect(server->port(), ipc("main"));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->call(2, "window.set_position", {{"x", 1}})["error"],
              "Command window.set_position not allowed by ACL");
    // The updater is a facility whose every operation the tables refuse; the host's own commands update.
    EXPECT_EQ(main->call(3, "updater.check")["error"], "Command updater.check not allowed by ACL");
    // A prefix that is no facility gives "not found" instead of "not allowed", so a page can tell
    // a missing command from a forbidden one.
    EXPECT_EQ(main->call(4, "nofacility.check")["error"], "Command nofacility.check not found");
}

TEST(IpcRouterTrust, UntrustedOriginsNeverReachABody) {
    test_support::PageFixture pages;
    pages.add("/index.html", "main");
    AppContext context;
    context.pages = &pages.table();
    context.config.windows = {WindowOptions{.label = "main"}};
    std::atomic<int> bodies{0};
    AppHooks hooks;
    hooks.commands = [&](Application&, CommandCall& call) {
        ++bodies;
        call.reply.resolve(nullptr);
        return true;
    };
    headless::HeadlessApp app(context, std::move(hooks), AppPaths{});
    ASSERT_TRUE(app.start());
    // After the label come whether the call is from the top frame and whether the page is local.
    // Each row spoils one of the three.
    const CallOrigin origins[] = {
        {"main", false, true},   // an iframe
        {"main", true, false},   // a remote page in the top frame
        {"ghost", true, true},   // no such window
        {"", true, true},
    };
    for (const auto& origin : origins) {
        std::promise<Result<Json>> answer;
        // The reply refers to this round's promise, so the round must wait for the answer before
        // the promise goes out of scope.
        CommandCall call{"echo", Json::object(), origin, nullptr,
                         Reply([&](Result<Json> r) { answer.set_value(std::move(r)); })};
        app.submit(std::move(call));
        auto outcome = answer.get_future().get();
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(), "Command echo not allowed by ACL");
    }
    EXPECT_EQ(bodies, 0);
    // The same command from the configured window gets through, which shows that the refusals
    // above come from the origins and not from the setup.
    EXPECT_TRUE(app.call("main", "echo").get().ok());
    EXPECT_EQ(bodies, 1);
    app.stop();
}

}  // namespace
