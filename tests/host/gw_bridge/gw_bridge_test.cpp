/*
 * Drives the gateway bridge commands end to end: a headless app runs the application's own command
 * list, and a scripted WebSocket server on the local machine plays the gateway. A test starts the
 * server, points the app's config at its port through start(), then issues connect, send and
 * disconnect as a window would. Text frames from the server script come back as channel messages
 * recorded per window, which the tests read and compare. Since server scripts run alongside the
 * test body, results cross over through promises, atomics and bounded polling. Later tests swap in
 * a page that stops accepting messages, or overlap several connects.
 */
#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <atomic>
#include <functional>
#include <future>

#include "core/app_config.hpp"
#include "app/command_list.hpp"
#include "commands/gw_bridge/gw_bridge.hpp"
#include "platform/headless/headless_app.hpp"
#include "support/page_fixture.hpp"
#include "support/ws_server.hpp"

using namespace kestrine;
using Socket = test_support::ScriptedWsServer::Socket;

namespace {

// Blocks until a whole message has arrived. This overload of read reports errors by throwing, so a
// script that loops on it leaves the loop when the connection ends.
std::string read_text(Socket& ws) {
    boost::beast::flat_buffer buffer;
    ws.read(buffer);
    return boost::beast::buffers_to_string(buffer.data());
}

class BridgeTest : public ::testing::Test {
protected:
    // Must run before any call, since it creates the app. The config goes into the app's state
    // after the app has started and before the first connect needs the port.
    void start(std::uint16_t port) {
        pages.add("/index.html", "main");
        context.pages = &pages.table();
        // Two windows exist so that bridges of different windows can be compared; "main" is the
        // default caller in the helpers below.
        context.config.windows = {WindowOptions{.label = "main"}, WindowOptions{.label = "canvas"}};
        AppHooks hooks;
        hooks.commands = [](Application& app, CommandCall& call) { return application_commands().dispatch(app, call); };
        app = std::make_unique<headless::HeadlessApp>(context, std::move(hooks), AppPaths{});
        ASSERT_TRUE(app->start());
        app->state().manage(AppConfig{"127.0.0.1", port, std::nullopt});
    }
    // The check covers a test that never reached start() and so has no app to stop.
    void TearDown() override {
        if (app) app->stop();
    }
    // Waits for the command's answer, so calls made through here run strictly one after another.
    // Tests that need overlapping commands use app->call and keep the future.
    Result<Json> call(const std::string& name, Json args = Json::object(), const std::string& window = "main") {
        return app->call(window, name, std::move(args)).get();
    }
    Result<Json> connect(int channel, const std::string& window = "main") {
        return call("gw_bridge_connect", {{"onEvent", {{"__channel", channel}}}}, window);
    }
    // The texts delivered on one channel of one window so far.
    std::vector<std::string> texts(int channel, const std::string& window = "main") {
        // Filters everything delivered to the window so far, in delivery order. Nothing is
        // consumed, so texts from an earlier connect on the same channel are counted again.
        std::vector<std::string> out;
        for (const auto& message : app->delivered(window))
            if (message["channel"] == channel) out.push_back(message["message"].get<std::string>());
        return out;
    }
    // Waits (bounded) until the channel holds `count` texts.
    std::vector<std::string> await_texts(int channel, std::size_t count, const std::string& window = "main") {
        // Up to 5000 polls with a 1 ms sleep, so roughly five seconds or more. On a timeout the
        // shorter list is returned without an error, which is why callers check the size before
        // indexing.
        for (int i = 0; i < 5000 && texts(channel, window).size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return texts(channel, window);
    }

    // The context points into this page table. Members are destroyed in reverse order, so the app
    // goes before the context and the pages it was built from.
    test_support::PageFixture pages;
    AppContext context;
    std::unique_ptr<headless::HeadlessApp> app;
};

// Compared as exact text: the end of a connection reaches the page as one more string on the same
// channel as the frames.
const std::string disconnected = R"({"type":"bridge_disconnected"})";

TEST_F(BridgeTest, RelaysFramesBothWaysAndReportsTheEndOnce) {
    std::promise<std::vector<std::string>> received;
    test_support::ScriptedWsServer server([&](Socket& ws) {
        ws.write(boost::asio::buffer(std::string(R"({"type":"welcome","payload":{"requireAuth":false}})")));
        // Braced initialisers are evaluated left to right, so the two reads fill the vector in
        // arrival order.
        std::vector<std::string> got{read_text(ws), read_text(ws)};
        for (int i = 0; i < 100; ++i) ws.write(boost::asio::buffer("frame " + std::to_string(i)));
        received.set_value(got);
        ws.close(boost::beast::websocket::close_code::normal);
    });
    start(server.port());
    ASSERT_TRUE(connect(1).ok());
    // Read without waiting: a successful connect means the welcome has already been delivered.
    EXPECT_EQ(texts(1).at(0), R"({"type":"welcome","payload":{"requireAuth":false}})");
    ASSERT_TRUE(call("gw_bridge_send", {{"message", "first"}}).ok());
    ASSERT_TRUE(call("gw_bridge_send", {{"message", "второй"}}).ok());
    EXPECT_EQ(received.get_future().get(), (std::vector<std::string>{"first", "второй"}));
    // 102 is the welcome, 100 frames and the disconnect text. Frame i therefore sits at index i +
    // 1.
    auto all = await_texts(1, 102);
    ASSERT_EQ(all.size(), 102u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(all[i + 1], "frame " + std::to_string(i));
    EXPECT_EQ(all.back(), disconnected);
    EXPECT_EQ(call("gw_bridge_send", {{"message", "late"}}).error(), "Bridge not connected");
}

TEST_F(BridgeTest, FramesReachThePageExactlyAsTheGatewaySentThem) {
    using namespace std::string_literals;
    // Frames that would change if any step escaped, trimmed or cut them. The s suffix keeps the
    // embedded NUL: "nul\0inside"s holds 10 characters, while a plain literal would become a
    // string of 3.
    const std::vector<std::string> frames{
        "",
        R"({"type":"chat.delta","payload":{"text":"say \"hi\"\n"}})",
        "back\\slash and \"quotes\"",
        "line\nbreak\r\ttab\b\f",
        "\x01\x1f\x7f"s,
        "nul\0inside"s,
        "中文 – ünïcödé 🙂",
        "\u2028\u2029 separators",
    };
    test_support::ScriptedWsServer server([&](Socket& ws) {
        ws.write(boost::asio::buffer(std::string("welcome")));
        for (const auto& frame : frames) ws.write(boost::asio::buffer(frame));
        ws.close(boost::beast::websocket::close_code::normal);
    });
    start(server.port());
    ASSERT_TRUE(connect(1).ok());
    // Eight frames plus the welcome in front and the disconnect text behind, 10 in all. Even the
    // empty frame must arrive as a message of its own, or the indexes below would shift.
    auto got = await_texts(1, frames.size() + 2);
    ASSERT_EQ(got.size(), frames.size() + 2);
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(got[i + 1], frames[i]) << "frame " << i;
    EXPECT_EQ(got.back(), disconnected);
}

// Sends made back to back, without waiting for one another, keep their order both ways.
TEST_F(BridgeTest, SendsAndTheirRepliesKeepTheirOrder) {
    constexpr int count = 2000;
    std::promise<std::vector<std::string>> received;
    test_support::ScriptedWsServer server([&](Socket& ws) {
        ws.write(boost::asio::buffer(std::string("welcome")));
        std::vector<std::string> got;
        for (int i = 0; i < count; ++i) {
            got.push_back(read_text(ws));
            ws.write(boost::asio::buffer("echo " + got.back()));
        }
        received.set_value(got);
        ws.close(boost::beast::websocket::close_code::normal);
    });
    start(server.port());
    ASSERT_TRUE(connect(1).ok());
    // All 2000 sends are submitted before the first answer is awaited, so they can queue up inside
    // the bridge; waiting in between would hide a reordering.
    std::vector<std::future<Result<Json>>> answers;
    for (int i = 0; i < count; ++i)
        answers.push_back(app->call("main", "gw_bridge_send", {{"message", std::to_string(i)}}));
    for (auto& answer : answers) ASSERT_TRUE(answer.get().ok());
    auto seen = received.get_future();
    // Bounded, so a lost message fails the test here instead of blocking in get().
    ASSERT_EQ(seen.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto sent = seen.get();
    auto relayed = await_texts(1, count + 2);
    ASSERT_EQ(relayed.size(), count + 2u);
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(sent[i], std::to_string(i));
        ASSERT_EQ(relayed[i + 1], "echo " + std::to_string(i));
    }
    EXPECT_EQ(relayed.back(), disconnected);
}

TEST_F(BridgeTest, ErrorsWithoutAConnection) {
    start(1);  // nothing listens on port 1
    EXPECT_EQ(call("gw_bridge_send", {{"message", "x"}}).error(), "Bridge not connected");
    // Disconnecting with no bridge is a success that answers null, not an error.
    EXPECT_TRUE(call("gw_bridge_disconnect").value().is_null());
    auto refused = connect(1);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("Bridge connect failed: ")) << refused.error();
    EXPECT_EQ(call("gw_bridge_connect", Json::object()).error(),
              "invalid args `onEvent` for command `gw_bridge_connect`: command gw_bridge_connect missing required key onEvent");
}

// The first thing received must be the welcome; a control frame in its place ends the attempt and
// leaves no bridge behind. The script's read keeps its side open while the host reacts to the
// ping.
TEST_F(BridgeTest, APingBeforeTheWelcomeFailsTheConnect) {
    test_support::ScriptedWsServer server([](Socket& ws) {
        ws.ping({});
        read_text(ws);
    });
    start(server.port());
    auto outcome = connect(1);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "Bridge: unexpected first message type: ping");
    EXPECT_EQ(call("gw_bridge_send", {{"message", "x"}}).error(), "Bridge not connected");
}

TEST_F(BridgeTest, AnEndBeforeTheWelcome) {
    struct Ending {
        std::function<void(Socket&)> script;
        std::string error;
    };
    // The first ending sends a proper WebSocket close frame; the second closes the TCP socket
    // underneath, so no close frame is sent. The two must give different errors.
    const std::vector<Ending> endings{
        {[](Socket& ws) { ws.close(boost::beast::websocket::close_code::normal); },
         "Bridge: unexpected first message type: close"},
        {[](Socket& ws) { ws.next_layer().close(); }, "Bridge: stream closed before welcome"},
    };
    for (const auto& ending : endings) {
        test_support::ScriptedWsServer server(ending.script);
        // The app is started once, for the first ending. After that just the port in the managed
        // config changes, which works because connect looks the port up at the time of the call.
        if (!app) start(server.port());
        else app->state().get<AppConfig>()->port = server.port();
        EXPECT_EQ(connect(1).error(), ending.error);
    }
}

// A page that takes `accepted` channel messages and then is gone.
class FadingPage : public PageSink {
public:
    explicit FadingPage(int accepted) : left_(accepted) {}
    // fetch_sub returns the value before the decrement. With FadingPage(1) the first call sees 1
    // and accepts, the second sees 0 and refuses, and later calls see negative numbers and refuse
    // too.
    bool deliver(const Json&) override { return left_.fetch_sub(1) > 0; }

private:
    std::atomic<int> left_;
};

class BridgeToAFadingPage : public BridgeTest {
protected:
    // Builds the command by hand so that the bridge gets the given page as its sink. The reply
    // captures the local promise by reference, which holds because this function does not return
    // before the answer has been set.
    Result<Json> connect_from(std::shared_ptr<PageSink> page) {
        std::promise<Result<Json>> answer;
        CommandCall call;
        call.name = "gw_bridge_connect";
        call.args = {{"onEvent", {{"__channel", 1}}}};
        call.origin = CallOrigin{"main", true, true};
        call.sink = std::move(page);
        call.reply = Reply([&answer](Result<Json> outcome) { answer.set_value(std::move(outcome)); });
        app->submit(std::move(call));
        return answer.get_future().get();
    }
};

// What the gateway saw after its frames: the host closing the socket.
boost::system::error_code read_until_closed(Socket& ws) {
    // Discards whatever arrives and returns the first error. error::closed means that a WebSocket
    // close handshake took place, as opposed to a connection that just broke off.
    boost::beast::flat_buffer buffer;
    boost::system::error_code error;
    while (!error) ws.read(buffer, error);
    return error;
}

// With zero messages accepted, the welcome itself is refused: the connect must report that, close
// the socket towards the gateway and keep no bridge.
TEST_F(BridgeToAFadingPage, AWelcomeThePageCannotTakeFailsTheConnect) {
    std::promise<boost::system::error_code> gateway_saw;
    test_support::ScriptedWsServer server([&](Socket& ws) {
        ws.write(boost::asio::buffer(std::string("welcome")));
        gateway_saw.set_value(read_until_closed(ws));
    });
    start(server.port());
    EXPECT_EQ(connect_from(std::make_shared<FadingPage>(0)).error(),
              "Bridge: channel send failed: the page can no longer receive messages");
    EXPECT_EQ(gateway_saw.get_future().get(), boost::beast::websocket::error::closed);
    EXPECT_EQ(call("gw_bridge_send", {{"message", "x"}}).error(), "Bridge not connected");
}

// The page takes the welcome, so the connect succeeds, and refuses the next frame. That refusal is
// what must end the relay, with no command from the page.
TEST_F(BridgeToAFadingPage, APageThatIsGoneStopsTheRelayAndClosesTheSocket) {
    std::promise<boost::system::error_code> gateway_saw;
    test_support::ScriptedWsServer server([&](Socket& ws) {
        ws.write(boost::asio::buffer(std::string("welcome")));
        ws.write(boost::asio::buffer(std::string("nobody takes this")));
        gateway_saw.set_value(read_until_closed(ws));
    });
    start(server.port());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(connect_from(std::make_shared<FadingPage>(1)).ok());
    auto seen = gateway_saw.get_future();
    bool closed_in_time = seen.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Capturing ends before the assertion on the wait, because a failed ASSERT returns at once and
    // would leave stderr captured. The log line must already be written by the time the gateway
    // sees the close.
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(closed_in_time);
    EXPECT_EQ(seen.get(), boost::beast::websocket::error::closed);
    EXPECT_NE(log.find("[Bridge] Channel closed by frontend\n"), std::string::npos) << log;
    EXPECT_EQ(call("gw_bridge_send", {{"message", "x"}}).error(), "Bridge not connected");
}

TEST_F(BridgeTest, ANewConnectClosesTheOldOneWithoutADisconnectMessage) {
    std::atomic<int> connections{0};
    std::promise<void> old_closed;
    test_support::ScriptedWsServer server([&](Socket& ws) {
        int n = ++connections;
        ws.write(boost::asio::buffer("welcome " + std::to_string(n)));
        boost::beast::flat_buffer buffer;
        boost::system::error_code error;
        ws.read(buffer, error);
        // Limited to the first connection because a promise can be set once; the second connection
        // also ends with a close, from the disconnect below.
        if (n == 1 && error == boost::beast::websocket::error::closed) old_closed.set_value();
    });
    start(server.port());
    ASSERT_TRUE(connect(1).ok());
    ASSERT_TRUE(connect(2).ok());
    old_closed.get_future().wait();
    EXPECT_EQ(texts(2), std::vector<std::string>{"welcome 2"});
    ASSERT_TRUE(call("gw_bridge_disconnect").ok());
    // Leaves time for a stray disconnect text to turn up on channel 1, which must still hold
    // nothing but its welcome.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(texts(1), std::vector<std::string>{"welcome 1"});
}

// A connect still waiting for its welcome when a newer connect or a disconnect comes
// fails as superseded, not with the read error of its closed socket.
TEST_F(BridgeTest, AConnectSupersededDuringItsWelcomeWaitSaysSo) {
    std::atomic<int> connections{0};
    // An odd count holds a script back, an even one lets it go on. Connection 1 waits until
    // connection 2 raises the count to 2, and 2 welcomes at once. Connection 3 waits again, but no
    // fourth connection comes, so the test body raises the count to 4 itself. The extra 200 ms
    // delays the old welcome until the newer connect has had time to take over.
    test_support::ScriptedWsServer server([&](Socket& ws) {
        // The first connection of each pair waits for the next one before it would welcome.
        if (++connections % 2 == 1) {
            while (connections % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ws.write(boost::asio::buffer(std::string("welcome")));
        boost::beast::flat_buffer buffer;
        boost::system::error_code error;
        ws.read(buffer, error);
    });
    start(server.port());
    const std::string superseded = "Bridge connect was superseded by a newer connection";
    auto first = app->call("main", "gw_bridge_connect", {{"onEvent", {{"__channel", 1}}}});
    while (connections < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the handshake is done: it waits for the welcome
    ASSERT_TRUE(connect(2).ok());
    EXPECT_EQ(first.get().error(), superseded);

    auto third = app->call("main", "gw_bridge_connect", {{"onEvent", {{"__channel", 3}}}});
    while (connections < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(call("gw_bridge_disconnect").ok());
    ++connections;  // lets the waiting script go on
    EXPECT_EQ(third.get().error(), superseded);
}

// Both windows use channel number 1 on purpose: neither the number nor the connection may be
// shared between them.
TEST_F(BridgeTest, EachWindowKeepsItsOwnBridge) {
    test_support::ScriptedWsServer server([](Socket& ws) {
        ws.write(boost::asio::buffer(std::string("welcome")));
        for (;;) ws.write(boost::asio::buffer("echo " + read_text(ws)));
    });
    start(server.port());
    ASSERT_TRUE(connect(1, "main").ok());
    ASSERT_TRUE(connect(1, "canvas").ok());
    ASSERT_TRUE(call("gw_bridge_send", {{"message", "from main"}}, "main").ok());
    ASSERT_TRUE(call("gw_bridge_send", {{"message", "from canvas"}}, "canvas").ok());
    EXPECT_EQ(await_texts(1, 2, "main"), (std::vector<std::string>{"welcome", "echo from main"}));
    EXPECT_EQ(await_texts(1, 2, "canvas"), (std::vector<std::string>{"welcome", "echo from canvas"}));
    // The server is a local and goes before TearDown stops the app, so both bridges are closed
    // here. That also ends the endless script loops, whose reads then throw.
    EXPECT_TRUE(call("gw_bridge_disconnect", {}, "main").ok());
    EXPECT_TRUE(call("gw_bridge_disconnect", {}, "canvas").ok());
}

// Status polls answer every few seconds: a line per relayed frame only when asked for.
TEST_F(BridgeTest, RelayedFramesAreLoggedOnlyWhenAskedFor) {
    test_support::ScriptedWsServer server([](Socket& ws) {
        ws.write(boost::asio::buffer(std::string("welcome")));
        for (;;) ws.write(boost::asio::buffer("echo " + read_text(ws)));
    });
    start(server.port());
    // The variable is changed before each connect, within one running app, so the setting has to
    // take effect without a restart.
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "KESTRINE_FRAME_LOG set" : "KESTRINE_FRAME_LOG unset");
        if (asked) setenv("KESTRINE_FRAME_LOG", "1", 1);
        else unsetenv("KESTRINE_FRAME_LOG");
        testing::internal::CaptureStderr();
        // Each pass has its own channel. On a shared one, the two texts left from the first pass
        // would satisfy the second pass's wait immediately.
        ASSERT_TRUE(connect(asked ? 2 : 1).ok());
        ASSERT_TRUE(call("gw_bridge_send", {{"message", "browser.status"}}).ok());
        auto relayed = await_texts(asked ? 2 : 1, 2);
        ASSERT_TRUE(call("gw_bridge_disconnect").ok());
        std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(relayed.size(), 2u);
        // Compares presence with the setting, so one line checks both that the frame is logged
        // when asked for and that it is absent otherwise. The line about the welcome is expected
        // in both passes.
        EXPECT_EQ(logged.find("[Bridge] → Frontend: echo browser.status...") != std::string::npos, asked) << logged;
        EXPECT_NE(logged.find("[Bridge] Bridge ready, welcome forwarded"), std::string::npos) << logged;
    }
    // The environment belongs to the whole process, so it is reset for tests that run afterwards.
    unsetenv("KESTRINE_FRAME_LOG");
}

}  // namespace
