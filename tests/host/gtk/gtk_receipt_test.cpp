// Events with a receipt on the real GTK backend: the receipt comes once the page's script has run
// the event, and never from a page stuck in a script.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gtk/gtk_test_app.hpp"

namespace kestrine {
namespace {

// Listens for "knock", is knocked on, then asks to be knocked on again and stays in a script for good.
constexpr const char* main_html = R"(<!doctype html><html><body><script src="/prelude.js"></script><script>
let knocks = 0;
window.__KESTRINE_DELIVER__ = (text) => { if (JSON.parse(text).event === "knock") knocks += 1; };
(async () => {
  await call("event.listen", { event: "knock" });
  await call("knock", {});
  await until(() => knocks === 1);
  await call("knock_when_stuck", {});
  for (;;) {}
})();
</script></body></html>)";

// Sends the same event to a page twice, first while it is responsive and then while it spins in an
// endless loop, and counts the receipts of each. The page drives the first half with the "knock"
// command and waits until it has seen the event. Its "knock_when_stuck" command only sets a timer,
// so the page gets its reply and enters the loop before the second event goes out. A second timer
// ends the run, since the page can no longer do so.
constexpr unsigned stuck_after_ms = 300;
// How long a wrong receipt has to show up. The exit comes about 300 + 1500 = 1800 ms after the
// command.
constexpr unsigned receipt_bound_ms = 1500;

struct Observed {
    int receipts_while_running = 0;
    int receipts_while_stuck = 0;
    bool missing_window_refused = false;
};

// Runs task once on the main loop. The heap copy belongs to the source, and its destroy function
// deletes it when the source is removed.
void after(unsigned ms, std::function<void()> task) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](void* data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](void* data) { delete static_cast<std::function<void()>*>(data); });
}

AppHooks knocking_hooks(Observed& observed) {
    AppHooks hooks;
    hooks.commands = [&observed](Application& app, CommandCall& call) {
        if (call.name == "knock") {
            app.emit_to_with_receipt("main", "knock", nullptr, [&observed] { ++observed.receipts_while_running; });
            // An unknown window must make the call return false.
            observed.missing_window_refused = !app.emit_to_with_receipt("nobody", "knock", nullptr, [] {});
        } else if (call.name == "knock_when_stuck") {
            // Captures references to app and observed, so both must outlive the timers.
            after(stuck_after_ms, [&app, &observed] {
                app.emit_to_with_receipt("main", "knock", nullptr, [&observed] { ++observed.receipts_while_stuck; });
                after(receipt_bound_ms, [&app] { app.request_exit(0); });
            });
        } else {
            return false;
        }
        // Reached by both commands; without this reply the page would stay at its await and never
        // enter the loop.
        call.reply.resolve(nullptr);
        return true;
    };
    return hooks;
}

class GtkReceipts : public gtk_test::DisplayTest {};

TEST_F(GtkReceipts, OnlyAPageThatRunsTheEventGivesAReceipt) {
    const gtk_test::TestPages pages{{"/index.html", main_html}, {"/prelude.js", std::string(gtk_test::page_prelude)}};
    AppContext context = gtk_test::context_for(pages);
    context.authority = CommandAuthority({{"event.listen", {Grant{true, {"*"}}}}});
    Observed observed;
    auto outcome = run(context, knocking_hooks(observed));
    ASSERT_FALSE(outcome.timed_out) << "the page never asked to be knocked on while stuck";
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(observed.receipts_while_running, 1);
    EXPECT_EQ(observed.receipts_while_stuck, 0);
    EXPECT_TRUE(observed.missing_window_refused);
}

}  // namespace
}  // namespace kestrine
