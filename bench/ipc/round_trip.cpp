// Round trips of a trivial command through the real GTK backend and through a bare
// WebKit script message handler with reply, both views in one main loop. The two
// take turns: each page runs one batch, posts its mean and waits until the host
// hands it the next turn, so both see the same machine load.

#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench_ipc.hpp"
#include "platform/gtk/gtk_backend.hpp"

namespace kestrine::bench {

namespace {

constexpr unsigned time_limit_s = 300;

// `turn(mean)` posts the last batch's mean (null before the first) and resolves to whether to run another.
std::string turn_script(int calls, const std::string& round_trip, const std::string& turn) {
    return "<!doctype html><html><body><script>\n"
           "(async () => {\n"
           "  const once = () => " + round_trip + ";\n"
           "  const turn = (mean) => " + turn + ";\n"
           "  for (let i = 0; i < 100; ++i) await once();\n"
           "  let mean = null;\n"
           "  while (await turn(mean)) {\n"
           "    const start = performance.now();\n"
           "    for (let i = 0; i < " + std::to_string(calls) + "; ++i) await once();\n"
           "    mean = (performance.now() - start) * 1000 / " + std::to_string(calls) + ";\n"
           "  }\n"
           "})();\n"
           "</script></body></html>";
}

std::string brotli(const std::string& text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// Whose turn it is. A page that posted waits until the other page posts in turn.
struct Turns {
    int samples = 0;
    Application* app = nullptr;
    std::optional<Reply> app_waiting;
    WebKitScriptMessageReply* bare_waiting = nullptr;
    JSCContext* bare_context = nullptr;  // where the bare page's answers are made
    RoundTrips trips;
    bool finished = false;

    bool done() const {
        return static_cast<int>(trips.app_us.size()) >= samples && static_cast<int>(trips.bare_us.size()) >= samples;
    }
    void answer_bare(bool again) {
        JSCValue* value = jsc_value_new_boolean(bare_context, again);
        webkit_script_message_reply_return_value(bare_waiting, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(bare_waiting);
        bare_waiting = nullptr;
    }
    void answer_app(bool again) {
        app_waiting->resolve(again);
        app_waiting.reset();
    }
    // Called after either page posted: hand the turn to the other one, or end once both are done.
    void next(bool app_posted) {
        if (!app_waiting || !bare_waiting) return;  // the other page has not loaded yet
        if (done()) {
            answer_app(false);
            answer_bare(false);
            finished = true;
            app->request_exit(0);
        } else if (app_posted) {
            answer_bare(true);
        } else {
            answer_app(true);
        }
    }
};

gboolean bare_posted(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, void* data) {
    auto* turns = static_cast<Turns*>(data);
    if (jsc_value_is_string(value)) {  // a timed call: answered at once
        JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
        webkit_script_message_reply_return_value(reply, answer);
        g_object_unref(answer);
        return TRUE;
    }
    if (jsc_value_is_number(value)) turns->trips.bare_us.push_back(jsc_value_to_double(value));
    turns->bare_waiting = webkit_script_message_reply_ref(reply);
    if (!turns->bare_context) turns->bare_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    turns->next(false);
    return TRUE;
}

GtkWidget* open_bare_window(Turns& turns, int calls, WebKitUserContentManager* content) {
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(bare_posted), &turns);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    std::string page = turn_script(calls, R"(window.webkit.messageHandlers.bench.postMessage("noop"))",
                                   "window.webkit.messageHandlers.bench.postMessage(mean)");
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), nullptr);
    return window;
}

}  // namespace

std::optional<RoundTrips> interleaved_round_trips(int samples, int calls_per_sample) {
    std::string page = turn_script(calls_per_sample,
                                   R"(window.__KESTRINE_IPC__.post('{"cmd":"noop","args":{}}').then(JSON.parse))",
                                   R"(window.__KESTRINE_IPC__.post(JSON.stringify({ cmd: "turn", args: { mean } })).then(JSON.parse))");
    std::string compressed = brotli(page);
    PageRecord record{"/index.html", reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size()};
    PageTable table(std::span<const PageRecord>(&record, 1), {});

    AppContext context;
    context.config.identifier = "com.kestrine.bench-ipc";
    WindowOptions main;
    main.label = "main";
    context.config.windows = {main};
    context.pages = &table;

    Turns turns;
    turns.samples = samples;
    GtkWidget* bare_window = nullptr;
    WebKitUserContentManager* content = nullptr;
    unsigned limit = 0;
    AppHooks hooks;
    hooks.setup = [&](Application& app) -> Result<void> {
        turns.app = &app;
        content = webkit_user_content_manager_new();
        bare_window = open_bare_window(turns, calls_per_sample, content);
        limit = g_timeout_add_seconds(time_limit_s, [](void* app) {
            std::fprintf(stderr, "interleaved round trips did not finish\n");
            static_cast<Application*>(app)->request_exit(1);
            return G_SOURCE_REMOVE;
        }, &app);
        return {};
    };
    hooks.commands = [&turns](Application& app, CommandCall& call) {
        if (call.name != "turn") {
            call.reply.resolve(nullptr);
            return true;
        }
        // Turns are kept on the UI thread, where the bare page posts too.
        app.post_to_ui([&turns, mean = call.args["mean"], reply = call.reply] {
            if (mean.is_number()) turns.trips.app_us.push_back(mean.get<double>());
            turns.app_waiting = reply;
            turns.next(true);
        });
        return true;
    };
    int code = gtk::run(context, std::move(hooks));
    if (bare_window) gtk_widget_destroy(bare_window);
    if (content) g_object_unref(content);
    if (turns.bare_context) g_object_unref(turns.bare_context);
    if (code != 0 || !turns.finished) return std::nullopt;
    g_source_remove(limit);
    return turns.trips;
}

}  // namespace kestrine::bench
