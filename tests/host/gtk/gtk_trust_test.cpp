// The real GTK backend under a display: only the top frame of one of the
// application's own pages reaches a command body. Frames, same-origin or not,
// see WebKit's message handler but never the per-web-view nonce.

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_backend.hpp"

namespace kestrine {
namespace {

// The top frame calls the host itself, holds a same-origin frame and a
// sandboxed (cross-origin) frame, collects what the frames report, then sends
// everything back in one "report" call.
constexpr const char* index_html = R"(<!doctype html>
<html><body>
<iframe src="/frame.html"></iframe>
<iframe sandbox="allow-scripts" src="/sandboxed.html"></iframe>
<script>
const delivered = [];
window.__KESTRINE_DELIVER__ = (text) => delivered.push(JSON.parse(text));
const call = (cmd, args) => window.__KESTRINE_IPC__.post(JSON.stringify({ cmd, args })).then(JSON.parse);
const raw = (message) => window.webkit.messageHandlers.kestrine.postMessage(message)
  .then(JSON.parse, (e) => ({ thrown: String(e) }));
const frames = {};
const framesDone = new Promise((resolve) => window.addEventListener("message", (e) => {
  frames[e.data.frame] = e.data;
  if (frames["same-origin"] && frames.sandboxed) resolve();
}));
const until = (ready) => new Promise((resolve) => {
  const check = () => (ready() ? resolve() : setTimeout(check, 20));
  check();
});

async function main() {
  const results = {};
  results.top = await call("top_call", { ch: { __channel: 7 } });
  results.guessedNonce = await raw(JSON.stringify({ nonce: "0".repeat(32), call: JSON.stringify({ cmd: "top_guess" }) }));
  results.malformed = await raw("not json");
  results.notText = await raw({ cmd: "top_call" });
  results.label = window.__KESTRINE_IPC__.label;
  results.frozen = Object.isFrozen(window.__KESTRINE_IPC__);
  results.configVisible = typeof __kestrineIpcConfig !== "undefined";
  await until(() => delivered.length >= 3);
  await framesDone;
  await call("report", { results, delivered, frames });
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

std::string brotli(const std::string& text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    bool done = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                      reinterpret_cast<const uint8_t*>(text.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data()));
    EXPECT_TRUE(done);
    out.resize(size);
    return out;
}

class TestPages {
public:
    TestPages() {
        add("/index.html", index_html);
        add("/frame.html", frame_html);
        add("/sandboxed.html", frame_html);
        add("/frame.js", frame_js);
        for (std::size_t i = 0; i < keys_.size(); ++i)
            records_.push_back({keys_[i], reinterpret_cast<const unsigned char*>(data_[i].data()), data_[i].size()});
        table_ = std::make_unique<PageTable>(records_, std::span<const std::string_view>{});
    }
    const PageTable& table() const { return *table_; }

private:
    void add(std::string key, const std::string& text) {
        keys_.push_back(std::move(key));
        data_.push_back(brotli(text));
    }
    std::vector<std::string> keys_, data_;
    std::vector<PageRecord> records_;
    std::unique_ptr<PageTable> table_;
};

struct Observed {
    std::vector<std::string> ran;  // every command body that ran, in order
    Json report;
    bool timed_out = false;
};

AppHooks observing_hooks(Observed& observed, unsigned& timeout_source) {
    AppHooks hooks;
    hooks.setup = [&observed, &timeout_source](Application& app) -> Result<void> {
        using Target = std::pair<Observed*, Application*>;
        timeout_source = g_timeout_add_seconds_full(
            G_PRIORITY_DEFAULT, 30,
            [](void* data) {
                auto* target = static_cast<Target*>(data);
                target->first->timed_out = true;
                target->second->request_exit(1);
                return G_SOURCE_REMOVE;
            },
            new Target(&observed, &app), [](void* data) { delete static_cast<Target*>(data); });
        return {};
    };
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

class GtkTrust : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under Xvfb)";
        data_home_ = std::filesystem::temp_directory_path() / ("kestrine-trust-" + std::to_string(::getpid()));
        std::filesystem::create_directories(data_home_);
        setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!data_home_.empty()) std::filesystem::remove_all(data_home_, ignored);
    }

    int run_app(Observed& observed) {
        AppContext context;
        context.config.identifier = "com.kestrine.trust-test";
        WindowOptions main;
        main.label = "main";
        main.page = "/index.html";
        context.config.windows = {main};
        context.pages = &pages_.table();
        unsigned timeout_source = 0;
        int code = gtk::run(context, observing_hooks(observed, timeout_source));
        if (!observed.timed_out && timeout_source) g_source_remove(timeout_source);
        return code;
    }

    TestPages pages_;
    std::filesystem::path data_home_;
};

bool ran(const Observed& observed, const std::string& name) {
    return std::find(observed.ran.begin(), observed.ran.end(), name) != observed.ran.end();
}

Json refused(const std::string& name) { return Json{{"ok", false}, {"error", "Command " + name + " not allowed by ACL"}}; }

TEST_F(GtkTrust, OnlyTheTopFrameOfTheOwnPageReachesCommandBodies) {
    Observed observed;
    int code = run_app(observed);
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
    run_app(observed);
    ASSERT_FALSE(observed.timed_out);
    Json expected = Json::array();
    for (int i = 1; i <= 3; ++i) expected.push_back(Json{{"channel", 7}, {"message", i}});
    EXPECT_EQ(observed.report["delivered"], expected);
}

}  // namespace
}  // namespace kestrine
