// Windows of the real GTK backend: close requests through the window-event
// handler, destroyed windows leaving the application, labels on calls, and
// host events reaching only pages that listen for them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gtk/gtk_test_app.hpp"

namespace kestrine {
namespace {

// Listens for "ping", asks the host to emit, and reports what arrived.
constexpr const char* main_html = R"(<!doctype html><html><body><script src="/prelude.js"></script><script>
const got = [];
window.__KESTRINE_DELIVER__ = (text) => got.push(...delivered(text));
(async () => {
  await call("event.listen", { event: "ping" });
  await call("emit_now", {});
  await until(() => got.length >= 1);
  await call("report", { got });
})();
</script></body></html>)";

// Loaded only when the "report" handler creates the second window. Its single call starts the last
// stage of the run, so without it the test would end at the time limit.
constexpr const char* second_html = R"(<!doctype html><html><body><script src="/prelude.js"></script><script>
call("hello", {});
</script></body></html>)";

// Filled by the hooks while the backend runs and read once run() has returned. Each flag starts at
// the opposite of what the test expects, so a step that never happened fails its check.
struct Observed {
    std::vector<std::string> window_events;  // "label:kind" of close requests and destructions
    bool emit_to_missing = true;
    Json delivered;
    bool main_kept_after_close = false;
    std::string renamed_title;
    std::string second_title;
    std::string duplicate_error;
    std::string hello_label;
    bool second_gone = false;
    std::vector<std::string> labels_at_end;
};

// Runs inside the "report" command, when the main page has already received its event. It leaves
// "second" open on purpose: that window's page carries the run on with "hello".
void check_windows_after_report(Application& app, Observed& observed) {
    Window* main = app.window("main");
    (void)main->close();  // the handler below keeps "main", as the application does
    // Comparing pointers shows that the same Window object is still registered, not merely one
    // with the same label, and that the refused close did not hide it.
    observed.main_kept_after_close = app.window("main") == main && main->state().visible;
    (void)main->set_title("Renamed");
    observed.renamed_title = main->title();

    WindowOptions second;
    second.label = "second";
    second.page = "/second.html";
    second.title = "Second";
    // The same options are used twice. The first call registers the label, so the second must
    // fail; had it succeeded, duplicate_error would stay empty and the comparison in the test
    // would fail.
    auto created = app.create_window(second);
    if (created) observed.second_title = created.value()->title();
    auto duplicate = app.create_window(second);
    if (!duplicate) observed.duplicate_error = duplicate.error();
}

AppHooks observing_hooks(Observed& observed) {
    AppHooks hooks;
    hooks.window_event = [&observed](Application&, Window& window, WindowEvent& event) {
        if (event.kind == WindowEventKind::CloseRequested) {
            observed.window_events.push_back(window.label() + ":close");
            // Only "main" refuses to close. "second" is let through, so its close request is
            // followed by a destroyed event.
            if (window.label() == "main") event.prevent_close();
        } else if (event.kind == WindowEventKind::Destroyed) {
            observed.window_events.push_back(window.label() + ":destroyed");
        }
    };
    hooks.commands = [&observed](Application& app, CommandCall& call) {
        if (call.name == "emit_now") {
            // Not listened for, so never delivered: had it been, it would arrive before "ping".
            app.emit_to("main", "pong", 1);
            app.emit_to("main", "ping", 2);
            // No window has this label, so the call must return false and the page must not see
            // payload 3.
            observed.emit_to_missing = app.emit_to("nobody", "ping", 3);
        } else if (call.name == "report") {
            observed.delivered = call.args["got"];
            check_windows_after_report(app, observed);
        } else if (call.name == "hello") {
            // The label comes from the call's origin, not from its arguments: the page sends an
            // empty object.
            observed.hello_label = call.origin.window_label;
            (void)app.window("second")->close();
            // The lookup follows close() directly, so the window must have left the application by
            // the time close() returns. The reply further down is then resolved for a page whose
            // window is already gone, and that has to be harmless.
            observed.second_gone = app.window("second") == nullptr;
            observed.labels_at_end = app.window_labels();
            app.request_exit(0);
        } else {
            // Names not handled here, such as "event.listen", are passed back to the host, which
            // answers them itself.
            return false;
        }
        call.reply.resolve(nullptr);
        return true;
    };
    return hooks;
}

class GtkWindows : public gtk_test::DisplayTest {};

TEST_F(GtkWindows, CloseRequestsEventsAndLabels) {
    const gtk_test::TestPages pages{{"/index.html", main_html},
                                    {"/second.html", second_html},
                                    {"/prelude.js", std::string(gtk_test::page_prelude)}};
    AppContext context = gtk_test::context_for(pages);
    // Only "event.listen" is listed, the one command the pages send that the hooks leave to the
    // host. "emit_now", "report" and "hello" reach the hooks without an entry.
    context.authority = CommandAuthority({{"event.listen", {Grant{true, {"*"}}}}});
    Observed observed;
    auto outcome = run(context, observing_hooks(observed));
    ASSERT_FALSE(outcome.timed_out) << "the pages never finished";
    EXPECT_EQ(outcome.code, 0);

    EXPECT_EQ(observed.delivered, Json::array({{{"event", "ping"}, {"payload", 2}}}));
    EXPECT_FALSE(observed.emit_to_missing);

    EXPECT_TRUE(observed.main_kept_after_close);
    EXPECT_EQ(observed.renamed_title, "Renamed");
    EXPECT_EQ(observed.second_title, "Second");
    EXPECT_EQ(observed.duplicate_error, "a window labelled second already exists");

    EXPECT_EQ(observed.hello_label, "second");
    EXPECT_TRUE(observed.second_gone);
    EXPECT_EQ(observed.labels_at_end, std::vector<std::string>{"main"});
    // Closing at exit sends no events: the exit event was the last word.
    EXPECT_EQ(observed.window_events, (std::vector<std::string>{"main:close", "second:close", "second:destroyed"}));
}

}  // namespace
}  // namespace kestrine
