// The page channel of the real GTK backend under batching: calls posted
// together and channel messages delivered together keep their order, through
// the real bridge commands to a gateway that echoes every frame.

#include <boost/asio/buffer.hpp>
#include <future>
#include <string>
#include <vector>

#include "app/command_list.hpp"
#include "commands/gw_bridge/gw_bridge.hpp"
#include "core/app_config.hpp"
#include "gtk/gtk_test_app.hpp"
#include "support/ws_server.hpp"

namespace kestrine {
namespace {

// Pushes numbered messages from a page through the bridge to a local WebSocket server and back,
// and compares the order at both ends. The page posts calls in groups of 1, 7, 50, 300 and 2,
// repeating, and yields to its event loop after every third group. The gateway thread records each
// message and echoes it before reading the next, so its list and the page's list must both count
// up from 0. The page reports once all calls are answered and all echoes are in, and that report
// ends the application.
constexpr int frame_count = 3000;
// Echoes this long take several deliveries of their own size limit.
const std::string padding(2048, '.');

// Connects the bridge, then sends the frames in posts of changing sizes, each
// posted while earlier ones are still on their way, and reports what came back.
constexpr const char* bridge_html = R"(<!doctype html><html><body><script src="/prelude.js"></script><script>
const frames = [];
const answers = new Map();
let nextId = 0;
const settle = (answer) => { answers.get(answer.id)?.(answer); answers.delete(answer.id); };
window.__KESTRINE_DELIVER__ = (text) => delivered(text).forEach((message) => {
  if (message.channel === 1) frames.push(message.message);
  else settle(message);
});
const post = (calls) => {
  const settled = calls.map((call) => new Promise((resolve) => answers.set(call.id, resolve)));
  window.__KESTRINE_IPC__.postCalls(JSON.stringify(calls)).then((reply) => JSON.parse(reply).forEach(settle));
  return settled;
};
const callOf = (cmd, args) => ({ id: ++nextId, cmd, args });
(async () => {
  const [connected] = post([callOf("gw_bridge_connect", { onEvent: { __channel: 1 } })]);
  const outcomes = [await connected];
  const sizes = [1, 7, 50, 300, 2];
  const pending = [];
  for (let sent = 0, turn = 0; sent < FRAMES; turn += 1) {
    const size = Math.min(sizes[turn % sizes.length], FRAMES - sent);
    const calls = Array.from({ length: size }, (_, index) => callOf("gw_bridge_send", { message: String(sent + index) }));
    pending.push(...post(calls));
    sent += size;
    if (turn % 3 === 0) await new Promise((resolve) => setTimeout(resolve, 0));
  }
  outcomes.push(...(await Promise.all(pending)));
  await until(() => frames.length >= FRAMES + 1);
  const failures = outcomes.filter((answer) => answer.ok !== true);
  await call("report", { frames, failures, answered: outcomes.length });
})();
</script></body></html>)";

struct Observed {
    Json report;
};

// The setup hook runs after this function has returned, so it copies the port. The command hook
// keeps a reference to observed, which must outlive the run.
AppHooks bridge_hooks(Observed& observed, std::uint16_t gateway_port) {
    AppHooks hooks;
    hooks.setup = [gateway_port](Application& app) -> Result<void> {
        app.state().manage(AppConfig{"127.0.0.1", gateway_port, std::nullopt});
        // The bridge commands find their connection state here, so it is put in place before the
        // page can call them.
        app.state().emplace<GwBridgeState>();
        return {};
    };
    hooks.commands = [&observed](Application& app, CommandCall& call) {
        if (call.name == "report") {
            observed.report = call.args;
            call.reply.resolve(nullptr);
            app.request_exit(0);
            return true;
        }
        // Everything except "report" goes to the application's own command table, so connect and
        // send run the real code.
        return application_commands().dispatch(app, call);
    };
    return hooks;
}

class GtkBatchIpc : public gtk_test::DisplayTest {};

TEST_F(GtkBatchIpc, BridgeFramesKeepTheirOrderBothWaysUnderBatching) {
    // Declared before the gateway, so it is still alive while the gateway is being destroyed.
    std::promise<std::vector<std::string>> received;
    test_support::ScriptedWsServer gateway([&](test_support::ScriptedWsServer::Socket& ws) {
        ws.text(true);
        ws.write(boost::asio::buffer(std::string("welcome")));
        std::vector<std::string> got;
        for (int i = 0; i < frame_count; ++i) {
            // A read appends to its buffer, so a fresh one for each message keeps earlier text out
            // of the next entry.
            boost::beast::flat_buffer buffer;
            ws.read(buffer);
            got.push_back(boost::beast::buffers_to_string(buffer.data()));
            ws.write(boost::asio::buffer("echo " + got.back() + padding));
        }
        // Handed over before the last read, which blocks until the connection ends; the test can
        // then collect the list without waiting for that.
        received.set_value(got);
        boost::beast::flat_buffer rest;
        // With an error code the read reports the closed connection here instead of throwing in
        // the server's thread.
        boost::system::error_code ended;
        ws.read(rest, ended);  // until the application goes
    });
    std::string page = bridge_html;
    // Each pass replaces the first FRAMES left in the page; the digits put in never contain that
    // word, so the loop ends.
    for (std::size_t at; (at = page.find("FRAMES")) != std::string::npos;) page.replace(at, 6, std::to_string(frame_count));
    const gtk_test::TestPages pages{{"/index.html", page}, {"/prelude.js", std::string(gtk_test::page_prelude)}};
    Observed observed;
    auto outcome = run(gtk_test::context_for(pages), bridge_hooks(observed, gateway.port()));
    ASSERT_FALSE(outcome.timed_out) << "the page never reported";

    auto future = received.get_future();
    // If the gateway stopped early the promise stays unset, and the bounded wait turns that into a
    // failure instead of a hang.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto sent = future.get();
    for (int i = 0; i < frame_count; ++i) ASSERT_EQ(sent[i], std::to_string(i)) << "sent frame " << i;
    const Json& frames = observed.report["frames"];
    // One greeting plus 3000 echoes makes 3001. The size is checked first because the loop below
    // indexes up to frames[3000].
    ASSERT_EQ(frames.size(), std::size_t{frame_count} + 1);
    EXPECT_EQ(frames[0], "welcome");
    for (int i = 0; i < frame_count; ++i)
        ASSERT_EQ(frames[i + 1], "echo " + std::to_string(i) + padding) << "frame " << i;
    EXPECT_EQ(observed.report["failures"], Json::array());
    // The connect call is answered too, so 3000 sends give 3001 answers.
    EXPECT_EQ(observed.report["answered"], frame_count + 1);
}

}  // namespace
}  // namespace kestrine
