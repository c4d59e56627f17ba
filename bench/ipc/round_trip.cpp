// Round trips of a trivial command: through the real GTK backend, and through
// a bare WebKit script message handler with reply in the same process.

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

constexpr unsigned time_limit_s = 120;

// The page runs `calls` sequential round trips after a warm-up and reports the mean through `report(mean)`.
std::string timing_script(int calls, const std::string& round_trip, const std::string& report) {
    return "<!doctype html><html><body><script>\n"
           "(async () => {\n"
           "  const once = () => " + round_trip + ";\n"
           "  for (let i = 0; i < 100; ++i) await once();\n"
           "  const start = performance.now();\n"
           "  for (let i = 0; i < " + std::to_string(calls) + "; ++i) await once();\n"
           "  const mean = (performance.now() - start) * 1000 / " + std::to_string(calls) + ";\n"
           "  " + report + ";\n"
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

struct BareRun {
    GtkWidget* window = nullptr;
    std::optional<double> mean;
};

gboolean bare_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, void* data) {
    auto* run = static_cast<BareRun*>(data);
    if (jsc_value_is_number(value)) {
        run->mean = jsc_value_to_double(value);
        gtk_main_quit();
    }
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "null");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

}  // namespace

std::optional<double> app_round_trip_us(int calls) {
    std::string page = timing_script(calls, R"(window.__KESTRINE_IPC__.post('{"cmd":"noop","args":{}}').then(JSON.parse))",
                                     R"(window.__KESTRINE_IPC__.post(JSON.stringify({ cmd: "result", args: { mean } })))");
    std::string compressed = brotli(page);
    PageRecord record{"/index.html", reinterpret_cast<const unsigned char*>(compressed.data()), compressed.size()};
    PageTable table(std::span<const PageRecord>(&record, 1), {});

    AppContext context;
    context.config.identifier = "com.kestrine.bench-ipc";
    WindowOptions main;
    main.label = "main";
    context.config.windows = {main};
    context.pages = &table;

    std::optional<double> mean;
    AppHooks hooks;
    unsigned limit = 0;
    hooks.setup = [&limit](Application& app) -> Result<void> {
        limit = g_timeout_add_seconds(time_limit_s, [](void* app) {
            std::fprintf(stderr, "round trip through the backend did not finish\n");
            static_cast<Application*>(app)->request_exit(1);
            return G_SOURCE_REMOVE;
        }, &app);
        return {};
    };
    hooks.commands = [&mean](Application& app, CommandCall& call) {
        if (call.name == "result") {
            mean = call.args.value("mean", 0.0);
            app.request_exit(0);
        }
        call.reply.resolve(nullptr);
        return true;
    };
    if (gtk::run(context, std::move(hooks)) != 0) return std::nullopt;
    g_source_remove(limit);
    return mean;
}

std::optional<double> bare_round_trip_us(int calls) {
    if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;
    BareRun run;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(bare_reply), &run);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    run.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(run.window), 800, 600);
    gtk_container_add(GTK_CONTAINER(run.window), view);
    gtk_widget_show_all(run.window);
    std::string page = timing_script(calls, R"(window.webkit.messageHandlers.bench.postMessage("noop"))",
                                     "window.webkit.messageHandlers.bench.postMessage(mean)");
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), nullptr);
    unsigned limit = g_timeout_add_seconds(time_limit_s, [](void*) {
        std::fprintf(stderr, "bare round trip did not finish\n");
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
    gtk_main();
    if (run.mean) g_source_remove(limit);
    gtk_widget_destroy(run.window);
    g_object_unref(content);
    return run.mean;
}

}  // namespace kestrine::bench
