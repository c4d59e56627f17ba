// Browser-view benchmark of the GTK backend, against bare WebKit in the same run:
//   1. a trivial script's round trip through browser_view_cdp (Runtime.evaluate) against the
//      same evaluation in the main window's web view (goal: ratio <= 1.3);
//   2. create-to-first-paint of a view made by browser_view_create against a bare
//      WebKitWebView in the same overlay (goal: ratio <= 1.2).
// Run under Xvfb: xvfb-run -a -s "-screen 0 1280x800x24" build/bench_browser_view
// Env: BENCH_EVALS (default 300), BENCH_PAINTS (default 10).

#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/dispatcher.hpp"
#include "commands/browser_view/browser_view_commands.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace {

using namespace kestrine;

// Runs one chain of asynchronous measurements on the GTK main loop and prints medians and ratios
// at its end. The setup hook in main arms a time limit and schedules start, which leads to
// our_evals, bare_evals, our_paints and bare_paints; each counts down to zero and hands over to
// the next, until finish prints and asks for exit. Samples do not overlap, because a step begins
// from the completion callback of the step before it. All steps share the global bench: the setup
// hook must fill in its app, and start its overlay and main_view, before a measurement runs.
constexpr unsigned time_limit_s = 300;
constexpr const char* painted_page = "data:text/html,<body style='background:%233a7d44'><h1>paint</h1></body>";

// The buffer starts at the encoder's worst-case size. `size` goes in as that capacity and comes
// back as the number of bytes written, so the final resize cuts off the unused tail.
std::string brotli(const std::string& text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// Microseconds from the monotonic clock, so a change of the wall clock during a run cannot distort
// a sample.
double now_us() { return static_cast<double>(g_get_monotonic_time()); }

// Takes a copy because it sorts. An even count yields the upper of the two middle values: {1, 2,
// 3, 4} gives element 2, which is 3. No samples give 0, which report checks for before dividing.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Bench {
    Application* app = nullptr;
    // The benchmark dispatches into this table directly, not through the command hook that main
    // installs for the page.
    CommandTable table{browser_view_commands()};
    GtkOverlay* overlay = nullptr;
    WebKitWebView* main_view = nullptr;
    int evals = 300;
    int paints = 10;
    std::vector<double> ours_eval, bare_eval, ours_paint, bare_paint;
};

Bench bench;

// Dispatches a command with "main" as its origin. The reply does not run `done` itself but passes
// it through post_to_ui together with the outcome, so a time taken inside `done` includes that
// hop. bench.app must be set before the first call.
void call(const std::string& name, Json args, std::function<void(Result<Json>)> done) {
    CommandCall command;
    command.name = name;
    command.args = std::move(args);
    command.origin = CallOrigin{"main", true, true};
    command.reply = Reply([done = std::move(done)](Result<Json> outcome) {
        bench.app->post_to_ui([done, outcome = std::move(outcome)] { done(outcome); });
    });
    bench.table.dispatch(*bench.app, command);
}

// The position and size match those in bare_paints, so both sides paint the same area.
Json view_args(const std::string& label, const std::string& url) {
    return Json{{"label", label}, {"url", url}, {"x", 100}, {"y", 100}, {"width", 600}, {"height", 400}};
}

// Calls `done` at the first draw after the widget's page has finished loading.
void after_first_paint(GtkWidget* widget, std::function<void()> done) {
    // This heap copy is both the payload of the two signal handlers and the key by which they are
    // disconnected. The draw handler owns it last and deletes it.
    auto* state = new std::function<void()>(std::move(done));
    g_signal_connect(widget, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, void* data) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         // Must come before the draw handler is connected: both carry the same
                         // data pointer, so disconnecting by data afterwards would remove the new
                         // handler too.
                         g_signal_handlers_disconnect_by_data(view, data);
                         // Connected "after", so it runs once the view's own draw handler has
                         // painted the frame.
                         g_signal_connect_after(view, "draw", G_CALLBACK(+[](GtkWidget* drawn, cairo_t*, void* data) {
                                                    // Disconnected before the callback runs, so a later
                                                    // draw cannot reach the deleted function.
                                                    g_signal_handlers_disconnect_by_data(drawn, data);
                                                    auto* done = static_cast<std::function<void()>*>(data);
                                                    (*done)();
                                                    delete done;
                                                    return FALSE;
                                                }),
                                                data);
                         // A finished load need not bring another draw by itself, so one is
                         // requested for the new handler to see.
                         gtk_widget_queue_draw(GTK_WIDGET(view));
                     }),
                     state);
}

void finish();

void bare_paints(int left) {
    if (left == 0) return finish();
    double start = now_us();
    GtkWidget* view = webkit_web_view_new();
    // Start alignment with margins places the view at 100,100 at its requested size; the default
    // fill alignment would stretch it over the overlay.
    gtk_widget_set_halign(view, GTK_ALIGN_START);
    gtk_widget_set_valign(view, GTK_ALIGN_START);
    gtk_widget_set_margin_start(view, 100);
    gtk_widget_set_margin_top(view, 100);
    gtk_widget_set_size_request(view, 600, 400);
    // The handler is connected before the load begins, so the finished event cannot be missed.
    after_first_paint(view, [view, start, left] {
        // The countdown starts at paints + 1 and the first round is a warm-up. With 10 paints,
        // round 11 is not recorded and rounds 10 to 1 are.
        if (left <= bench.paints) bench.bare_paint.push_back(now_us() - start);
        // This callback runs inside the view's own draw signal, so the widget is destroyed from an
        // idle handler and not here.
        g_idle_add_once([](void* widget) { gtk_widget_destroy(GTK_WIDGET(widget)); }, view);
        bench.app->post_to_ui([left] { bare_paints(left - 1); });
    });
    gtk_overlay_add_overlay(bench.overlay, view);
    gtk_widget_show(view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), painted_page);
}

std::vector<GtkWidget*> overlay_children() {
    std::vector<GtkWidget*> children;
    // The caller owns the list but not the widgets in it, so only the list is freed.
    GList* list = gtk_container_get_children(GTK_CONTAINER(bench.overlay));
    for (GList* item = list; item; item = item->next) children.push_back(GTK_WIDGET(item->data));
    g_list_free(list);
    return children;
}

// The first paint is timed from the command's dispatch; the view is found as the overlay's new child.
void our_paints(int left) {
    if (left == 0) return bare_paints(bench.paints + 1);
    std::string label = "paint-" + std::to_string(left);
    double start = now_us();
    // Taken before the command is dispatched; a child missing from this snapshot must be the new
    // view.
    auto before = overlay_children();
    call("browser_view_create", view_args(label, painted_page), [label, start, left, before](Result<Json> created) {
        if (!created) {
            std::fprintf(stderr, "create failed: %s\n", created.error().c_str());
            return bench.app->request_exit(1);
        }
        for (GtkWidget* child : overlay_children()) {
            if (std::find(before.begin(), before.end(), child) != before.end()) continue;
            after_first_paint(child, [label, start, left] {
                if (left <= bench.paints) bench.ours_paint.push_back(now_us() - start);
                // The next round starts from the reply to the close, so the paint views are
                // created one after another.
                call("browser_view_close", Json{{"label", label}}, [left](Result<Json>) { our_paints(left - 1); });
            });
        }
    });
}

void bare_evals(int left) {
    if (left == 0) return our_paints(bench.paints + 1);
    double start = now_us();
    // The start time and the countdown travel through the C callback in a heap pair, which the
    // callback deletes after reading both. The evaluation result is a new reference, or null on
    // failure, and is released at once.
    webkit_web_view_evaluate_javascript(
        bench.main_view, "1 + 1", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, void* data) {
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value) g_object_unref(value);
            auto* pair = static_cast<std::pair<double, int>*>(data);
            bench.bare_eval.push_back(now_us() - pair->first);
            int next = pair->second - 1;
            delete pair;
            bench.app->post_to_ui([next] { bare_evals(next); });
        },
        new std::pair<double, int>(start, left));
}

// Evaluates in the view labelled "eval", which start must have created. Each reply records its
// sample and then sends the next command, so there is one evaluation in flight at a time.
void our_evals(int left) {
    if (left == 0) return bare_evals(bench.evals);
    double start = now_us();
    call("browser_view_cdp", Json{{"label", "eval"}, {"method", "Runtime.evaluate"}, {"params", R"({"expression":"1 + 1"})"}},
         [start, left](Result<Json> result) {
             if (!result) std::fprintf(stderr, "eval failed: %s\n", result.error().c_str());
             bench.ours_eval.push_back(now_us() - start);
             our_evals(left - 1);
         });
}

// Medians of 1300 us and 1000 us print as 1.30x. A bare median of 0 prints a ratio of 0 instead of
// dividing by it. The goal is only printed and does not affect the exit status.
void report(const char* what, const std::vector<double>& ours, const std::vector<double>& bare, double goal) {
    double ratio = median(bare) > 0 ? median(ours) / median(bare) : 0;
    std::printf("%-44s %10.0f us %10.0f us %6.2fx (goal <= %.1f)\n", what, median(ours), median(bare), ratio, goal);
}

void finish() {
    std::printf("%-44s %13s %13s %7s\n", "median of", "browser view", "bare WebKit", "ratio");
    report("eval round trip (browser_view_cdp vs main view)", bench.ours_eval, bench.bare_eval, 1.3);
    report("create to first paint", bench.ours_paint, bench.bare_paint, 1.2);
    bench.app->request_exit(0);
}

void start() {
    auto* window = dynamic_cast<gtk::GtkAppWindow*>(bench.app->window("main"));
    bench.overlay = window->overlay();
    // The overlay's bin child is the main web view; views added with gtk_overlay_add_overlay are
    // separate children on top of it.
    bench.main_view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(bench.overlay)));
    call("browser_view_create", view_args("eval", "about:blank"), [](Result<Json> created) {
        if (!created) {
            std::fprintf(stderr, "create failed: %s\n", created.error().c_str());
            return bench.app->request_exit(1);
        }
        // Let both pages settle before timing.
        g_timeout_add_once(1500, [](void*) { our_evals(bench.evals); }, nullptr);
    });
}

}  // namespace

int main() {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "bench_browser_view needs a display: run it under Xvfb\n");
        return 2;
    }
    // atoi turns text that is not a number into 0, and max raises that to 1, so at least one
    // sample is taken.
    if (const char* evals = std::getenv("BENCH_EVALS")) bench.evals = std::max(1, std::atoi(evals));
    if (const char* paints = std::getenv("BENCH_PAINTS")) bench.paints = std::max(1, std::atoi(paints));
    std::string compressed = brotli("<!doctype html><html><body><p>main</p></body></html>");
    // The record points into `compressed`, so that string must stay alive and unchanged for as
    // long as the page can be served.
    PageRecord record{"/index.html", reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size()};
    PageTable table(std::span<const PageRecord>(&record, 1), {});
    AppContext context;
    context.config.identifier = "com.kestrine.bench-browser-view";
    WindowOptions main_window;
    main_window.label = "main";
    main_window.width = 1000;
    main_window.height = 700;
    context.config.windows = {main_window};
    context.pages = &table;
    AppHooks hooks;
    hooks.setup = [](Application& app) -> Result<void> {
        bench.app = &app;
        // The chain advances only through callbacks. If one never arrives, this timer ends the run
        // with status 1 instead of leaving the main loop waiting.
        g_timeout_add_seconds(time_limit_s, [](void*) {
            std::fprintf(stderr, "the benchmark did not finish in time\n");
            bench.app->request_exit(1);
            return G_SOURCE_REMOVE;
        }, nullptr);
        // start looks up the main window and its web view, so it is put off until the main loop
        // has been running for a while.
        g_timeout_add_once(1000, [](void*) { start(); }, nullptr);
        return {};
    };
    // Answers whatever the main page calls with null, so no command is left without a reply.
    hooks.commands = [](Application&, CommandCall& call) {
        call.reply.resolve(nullptr);
        return true;
    };
    return gtk::run(context, std::move(hooks));
}
