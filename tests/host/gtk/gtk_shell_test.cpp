// The real GTK backend under a display: deeply nested calls are answered with
// an error and the process lives; the main window has no second title bar and
// shows its background colour before the page paints; the start-up text
// follows the stored language from the first parse.

#include <fstream>
#include <sstream>
#include <string>

#include "gtk/gtk_test_app.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace kestrine {
namespace {

std::string source_file(const std::string& relative) {
    std::ifstream in(std::string(KESTRINE_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Observed {
    Json report;
    bool decorated = true;
    int pixel[3] = {-1, -1, -1};
};

// Samples the middle of the window and ends the run. A loaded X server may map
// the window after the page has painted: the sample is taken again until it
// can be read, for at most five seconds.
void sample_when_shown(Application& app, GtkWidget* widget, Observed& observed, int tries_left = 50) {
    GdkWindow* surface = gtk_widget_get_window(widget);
    GdkPixbuf* sample = nullptr;
    if (surface && gdk_window_is_viewable(surface)) {
        int width = gdk_window_get_width(surface), height = gdk_window_get_height(surface);
        sample = gdk_pixbuf_get_from_window(surface, width / 2, height / 2, 1, 1);
    }
    if (sample) {
        const guchar* rgb = gdk_pixbuf_get_pixels(sample);
        for (int i = 0; i < 3; ++i) observed.pixel[i] = rgb[i];
        g_object_unref(sample);
    }
    if (sample || tries_left == 0) {
        app.request_exit(0);
        return;
    }
    struct Retry {
        Application* app;
        GtkWidget* widget;
        Observed* observed;
        int tries_left;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 100,
        [](gpointer data) -> gboolean {
            auto* retry = static_cast<Retry*>(data);
            sample_when_shown(*retry->app, retry->widget, *retry->observed, retry->tries_left);
            return G_SOURCE_REMOVE;
        },
        new Retry{&app, widget, &observed, tries_left - 1}, [](gpointer data) { delete static_cast<Retry*>(data); });
}

// "report" keeps its arguments and ends the run; "painted" samples the
// middle of the main window first.
AppHooks observing_hooks(Observed& observed) {
    AppHooks hooks;
    hooks.commands = [&observed](Application& app, CommandCall& call) {
        if (call.name == "painted") {
            auto* window = dynamic_cast<gtk::GtkAppWindow*>(app.window("main"));
            observed.decorated = gtk_window_get_decorated(window->gtk_window());
            sample_when_shown(app, GTK_WIDGET(window->gtk_window()), observed);
        } else if (call.name == "report") {
            observed.report = call.args;
            app.request_exit(0);
        }
        call.reply.resolve(nullptr);
        return true;
    };
    return hooks;
}

class GtkShell : public gtk_test::DisplayTest {
protected:
    int run_app(const gtk_test::TestPages& pages, Observed& observed, const WindowOptions& main) {
        AppContext context = gtk_test::context_for(pages);
        context.config.windows = {main};
        auto outcome = run(context, observing_hooks(observed));
        EXPECT_FALSE(outcome.timed_out) << "the page never reported";
        return outcome.code;
    }
    static WindowOptions main_window() {
        WindowOptions main;
        main.label = "main";
        main.page = "/index.html";
        return main;
    }
};

// The top frame posts a call nested 100,000 deep without the nonce, with it,
// and has a same-origin frame post one; every answer is collected.
constexpr const char* deep_html = R"(<!doctype html><html><body>
<script src="/prelude.js"></script>
<script src="/deep.js"></script>
<script>
const raw = (message) => window.webkit.messageHandlers.kestrine.postMessage(message).then(JSON.parse);
const fromFrame = new Promise((resolve) => window.addEventListener("message", (e) => resolve(e.data)));
(async () => {
  const untrustedTop = await raw(JSON.stringify({ nonce: "guess", call: deepCall }));
  const trusted = await window.__KESTRINE_IPC__.post(deepCall).then(JSON.parse);
  const frame = document.createElement("iframe");
  frame.src = "/frame.html";
  document.body.appendChild(frame);
  const untrustedFrame = await fromFrame;
  await call("report", { untrustedTop, trusted, untrustedFrame });
})();
</script></body></html>)";

constexpr const char* deep_js = R"(
const deepCall = '{"cmd":"deep","args":{"a":' + "[".repeat(100000) + "]".repeat(100000) + "}}";
)";

constexpr const char* deep_frame_html = R"(<!doctype html><html><body><script src="/deep.js"></script><script>
window.webkit.messageHandlers.kestrine.postMessage(JSON.stringify({ call: deepCall }))
  .then((reply) => window.parent.postMessage(JSON.parse(reply), "*"));
</script></body></html>)";

TEST_F(GtkShell, DeeplyNestedCallsAreAnsweredWithAnErrorAndTheProcessLives) {
    const gtk_test::TestPages pages{{"/index.html", deep_html},
                                    {"/frame.html", deep_frame_html},
                                    {"/deep.js", deep_js},
                                    {"/prelude.js", std::string(gtk_test::page_prelude)}};
    Observed observed;
    EXPECT_EQ(run_app(pages, observed, main_window()), 0);
    const Json refused{{"ok", false}, {"error", "Malformed IPC call: JSON nested deeper than 512 levels"}};
    EXPECT_EQ(observed.report["untrustedTop"], refused);
    EXPECT_EQ(observed.report["trusted"], refused);
    EXPECT_EQ(observed.report["untrustedFrame"], refused);
}

// Nothing on the page paints a background, so the web view's own shows.
constexpr const char* bare_html = R"(<!doctype html><html><body><script src="/prelude.js"></script><script>
requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => call("painted", {}), 300)));
</script></body></html>)";

TEST_F(GtkShell, AnOverlayTitleBarWindowIsUndecoratedAndShowsItsBackgroundColour) {
    const gtk_test::TestPages pages{{"/index.html", bare_html},
                                    {"/prelude.js", std::string(gtk_test::page_prelude)}};
    WindowOptions main = main_window();
    main.overlay_title_bar = true;
    main.background_color = "#06070d";
    Observed observed;
    EXPECT_EQ(run_app(pages, observed, main), 0);
    EXPECT_FALSE(observed.decorated) << "the window manager would draw a second title bar";
    EXPECT_EQ(observed.pixel[0], 0x06);
    EXPECT_EQ(observed.pixel[1], 0x07);
    EXPECT_EQ(observed.pixel[2], 0x0d);
}

// The loading text as the parser reaches the script after it, long before
// the parsed document's event; then the language is stored for the next run.
constexpr const char* boot_html = R"(<!doctype html><html id="html-root" lang="zh-CN"><head>
<script src="/boot-locale.js"></script></head><body>
<p id="app-loading-text" data-i18n="app.loading">Agent initializing…</p>
<script src="/prelude.js"></script>
<script>
const seen = { text: document.getElementById("app-loading-text").textContent, lang: document.documentElement.lang };
localStorage.setItem("kestrine-locale", "zh");
call("report", seen);
</script></body></html>)";

TEST_F(GtkShell, TheStartUpTextFollowsTheStoredLanguageFromTheFirstParse) {
    const gtk_test::TestPages pages{{"/index.html", boot_html},
                                    {"/boot-locale.js", source_file("web/public/boot-locale.js")},
                                    {"/prelude.js", std::string(gtk_test::page_prelude)}};
    setenv("LANGUAGE", "en_US", 1);
    Observed first, second;
    EXPECT_EQ(run_app(pages, first, main_window()), 0);
    EXPECT_EQ(run_app(pages, second, main_window()), 0);
    EXPECT_EQ(first.report, (Json{{"text", "Agent initializing…"}, {"lang", "en"}}));
    EXPECT_EQ(second.report, (Json{{"text", "智能体正在初始化…"}, {"lang", "zh-CN"}}));
}

}  // namespace
}  // namespace kestrine
