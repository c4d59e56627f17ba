// The real GTK backend under a display: only the top frame of one of the
// application's own pages reaches a command body. Frames, same-origin or not,
// see WebKit's message handler but never the per-web-view nonce.

#include <algorithm>
#include <string>
#include <vector>

#include "gtk/gtk_test_app.hpp"

namespace kestrine {
namespace {

// The top frame calls the host itself, holds a same-origin frame and a
// sandboxed (cross-origin) frame, collects what the frames report, then sends
// everything back in one "report" call.
constexpr const char* index_html = R"(<!doctype html>
<html><body>
<iframe src="/frame.html"></iframe>
<iframe sandbox="allow-scripts" src="/sandboxed.html"></iframe>
<script src="/prelude.js"></script>
<script>
const received = [];
window.__KESTRINE_DELIVER__ = (text) => received.push(...delivered(text));
const raw = (message) => window.webkit.messageHandlers.kestrine.postMessage(message)
  .then(JSON.parse, (e) => ({ thrown: String(e) }));
const frames = {};
const framesDone = new Promise((resolve) => window.addEventListener("message", (e) => {
  frames[e.data.frame] = e.data;
  if (frames["same-origin"] && frames.sandboxed) resolve();
}));

async function main() {
  const results = {};
  results.top = await call("top_call", { ch: { __channel: 7 } });
  results.guessedNonce = await raw(JSON.stringify({ nonce: "0".repeat(32), call: JSON.stringify({ cmd: "top_guess" }) }));
  results.malformed = await raw("not json");
  results.notText = await raw({ cmd: "top_call" });
  results.guessedBatch = await raw({ nonce: "0".repeat(32), calls: JSON.stringify([{ id: 1, cmd: "top_batch_guess" }]) });
  results.label = window.__KESTRINE_IPC__.label;
  results.frozen = Object.isFrozen(window.__KESTRINE_IPC__);
  results.configVisible = typeof __kestrineIpcConfig !== "undefined";
  await until(() => received.length >= 3);
  await framesDone;
  await call("report", { results, delivered: received, frames });
}
main();
</script>
</body></html>)";

constexpr const char* frame_html = R"(<!doctype html><html><body><script src="/frame.js"></script></body></html>)";

// Runs in both frames; the sandboxed one has an opaque origin.
constexpr const char* frame_js = R"(
const frame = window.origin === "null" ? "sandboxed" : "same-origin";
const parse = (r) => JSON.parse(r);
const thrown = (e) => ({ thrown: String(e) });
(async () => {
  const report = { frame, ownChannel: typeof window.__KESTRINE_IPC__ };
  report.direct = await window.webkit.messageHandlers.kestrine
    .postMessage(JSON.stringify({ nonce: "guess", call: JSON.stringify({ cmd: frame + "_direct" }) }))
    .then(parse, thrown);
  try {
    report.viaParent = await window.parent.__KESTRINE_IPC__
      .post(JSON.stringify({ cmd: frame + "_via_parent" })).then(parse, thrown);
  } catch (e) {
    report.viaParent = thrown(e);
  }
  window.parent.postMessage(report, "*");
})();
)";

struct Observed {
    std::vector<std::string> ran;  // every command body that ran, in order
    Json report;
    bool timed_out = false;
};

AppHooks observing_hooks(Observed& observed) {
    AppHooks hooks;
    hooks.commands = [&observed](Application& app, CommandCall& call) {
        observed.ran.push_back(call.name);
        if (call.name == "top_call") {
            // Channel messages and the reply come from a worker thread, as task commands do.
            app.runtime().spawn([channel = *call.channel_arg("ch"), reply = call.reply] {
                for (int i = 1; i <= 3; ++i) channel.send(i);
                reply.resolve(Json{{"x", 1}});
            });
        } else if (call.name == "report") {
            observed.report = call.args;
            call.reply.resolve(nullptr);
            app.request_exit(0);
        } else {
            call.reply.resolve("ran");
        }
        return true;
    };
    return hooks;
}

class GtkTrust : public gtk_test::DisplayTest {
protected:
    int run_app(const gtk_test::TestPages& pages, Observed& observed) {
        auto outcome = run(gtk_test::context_for(pages), observing_hooks(observed));
        observed.timed_out = outcome.timed_out;
        return outcome.code;
    }
};

bool ran(const Observed& observed, const std::string& name) {
    return std::find(observed.ran.begin(), observed.ran.end(), name) != observed.ran.end();
}

Json refused(const std::string& name) { return Json{{"ok", false}, {"error", "Command " + name + " not allowed by ACL"}}; }

const gtk_test::TestPages& frame_pages() {
    static const gtk_test::TestPages pages{{"/index.html", index_html},
                                 {"/frame.html", frame_html},
                                 {"/sandboxed.html", frame_html},
                                 {"/frame.js", frame_js},
                                 {"/prelude.js", std::string(gtk_test::page_prelude)}};
    return pages;
}

TEST_F(GtkTrust, OnlyTheTopFrameOfTheOwnPageReachesCommandBodies) {
    Observed observed;
    int code = run_app(frame_pages(), observed);
    ASSERT_FALSE(observed.timed_out) << "the page never reported; bodies that ran: " << observed.ran.size();
    EXPECT_EQ(code, 0);
    const Json& results = observed.report["results"];
    const Json& frames = observed.report["frames"];

    // The top frame: its call runs and is answered from the worker thread.
    EXPECT_TRUE(ran(observed, "top_call"));
    EXPECT_EQ(results["top"], (Json{{"ok", true}, {"value", {{"x", 1}}}}));
    EXPECT_EQ(results["label"], "main");
    EXPECT_EQ(results["frozen"], true);
    EXPECT_EQ(results["configVisible"], false) << "the nonce's binding leaked into the page's global scope";

    // Posting past the channel with a guessed nonce, even from the top frame, is refused.
    EXPECT_FALSE(ran(observed, "top_guess"));
    EXPECT_EQ(results["guessedNonce"], refused("top_guess"));
    EXPECT_EQ(results["malformed"]["ok"], false);
    EXPECT_TRUE(results["malformed"]["error"].get<std::string>().starts_with("Malformed IPC message"));
    EXPECT_EQ(results["notText"]["ok"], false);
    EXPECT_FALSE(ran(observed, "top_batch_guess"));
    EXPECT_EQ(results["guessedBatch"], (Json{{"ok", false}, {"error", "Command batch not allowed by ACL"}}));

    // The cross-origin frame: no channel of its own, no way to the parent's, and its direct post is refused.
    const Json& sandboxed = frames["sandboxed"];
    EXPECT_EQ(sandboxed["ownChannel"], "undefined");
    EXPECT_FALSE(ran(observed, "sandboxed_direct"));
    EXPECT_EQ(sandboxed["direct"], refused("sandboxed_direct"));
    EXPECT_FALSE(ran(observed, "sandboxed_via_parent"));
    EXPECT_TRUE(sandboxed["viaParent"].contains("thrown")) << sandboxed["viaParent"].dump();

    // The same-origin frame: no channel of its own and its direct post is refused; it can still
    // reach the parent's channel object (same origin means same page), which acts for the top frame.
    const Json& same_origin = frames["same-origin"];
    EXPECT_EQ(same_origin["ownChannel"], "undefined");
    EXPECT_FALSE(ran(observed, "same-origin_direct"));
    EXPECT_EQ(same_origin["direct"], refused("same-origin_direct"));
    EXPECT_TRUE(ran(observed, "same-origin_via_parent"));
}

TEST_F(GtkTrust, ChannelMessagesFromAWorkerArriveInOrder) {
    Observed observed;
    run_app(frame_pages(), observed);
    ASSERT_FALSE(observed.timed_out);
    Json expected = Json::array();
    for (int i = 1; i <= 3; ++i) expected.push_back(Json{{"channel", 7}, {"message", i}});
    EXPECT_EQ(observed.report["delivered"], expected);
}

// Each run reads what the run before it stored, then stores its own mark.
constexpr const char* storage_html = R"(<!doctype html><html><body><script>
const before = localStorage.getItem("mark");
localStorage.setItem("mark", "run-" + (Number((before || "run-0").slice(4)) + 1));
window.__KESTRINE_IPC__.post(JSON.stringify({ cmd: "report", args: { before, origin: location.origin } }));
</script></body></html>)";

TEST_F(GtkTrust, LocalStorageOutlivesTheProcessInTheAppDataDirectory) {
    const gtk_test::TestPages pages{{"/index.html", storage_html},
                                    {"/prelude.js", std::string(gtk_test::page_prelude)}};
    std::vector<Json> reports;
    for (int run = 0; run < 2; ++run) {
        Observed observed;
        EXPECT_EQ(run_app(pages, observed), 0);
        ASSERT_FALSE(observed.timed_out) << "run " << run;
        reports.push_back(observed.report);
    }
    EXPECT_EQ(reports[0]["origin"], "kestrine://localhost");
    EXPECT_EQ(reports[0]["before"], nullptr);
    EXPECT_EQ(reports[1]["before"], "run-1");
    EXPECT_TRUE(std::filesystem::exists(data_home_ / "com.kestrine.gtk-test" / "webview"));
}

}  // namespace
}  // namespace kestrine
