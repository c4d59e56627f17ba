#include "commands/window/window_commands.hpp"

#include <boost/asio/steady_timer.hpp>

#include <cstdio>
#include <memory>
#include <mutex>

#include "core/command_args.hpp"

namespace kestrine {

namespace {

// Answers once; a task dropped unrun (the UI loop has ended) answers that.
struct WindowReply {
    Reply reply;
    ~WindowReply() { reply.reject("the window's event loop is no longer running"); }
};

// Runs `request` on the calling page's window on the UI thread and answers from there.
void on_caller_window(Application& app, const CommandCall& call, std::function<Result<void>(Window&)> request) {
    auto answer = std::make_shared<WindowReply>();
    answer->reply = call.reply;
    app.post_to_ui([&app, label = call.origin.window_label, request = std::move(request), answer] {
        Window* window = app.window(label);
        auto done = window ? request(*window) : Result<void>(fail("window not found: " + label));
        if (done) answer->reply.resolve(nullptr);
        else answer->reply.reject(done.error());
    });
}

void window_close(Application& app, CommandCall& call) {
    on_caller_window(app, call, [&app](Window& window) { return put_away(app, window); });
}

void window_minimize(Application& app, CommandCall& call) {
    on_caller_window(app, call, [](Window& window) { return window.minimize(); });
}

void window_maximize(Application& app, CommandCall& call) {
    on_caller_window(app, call, [](Window& window) {
        return window.state().maximized ? window.unmaximize() : window.maximize();
    });
}

void window_flash_frame(Application& app, CommandCall& call) {
    auto flash = arg_bool(call, "flash");
    if (!flash) return call.reply.reject(flash.error());
    on_caller_window(app, call, [on = flash.value()](Window& window) { return window.request_attention(on); });
}

// There is no native splash: the page's own start-up animation calls this and ignores it.
Result<Json> splash_close(Application&, const CommandCall&) { return Json(nullptr); }

void app_relaunch(Application& app, CommandCall& call) { relaunch_unanswered(app, call.reply); }

// A page that is stuck in a script, has lost its web process or has not started never takes the
// request; a person could then not quit at all, so the application quits by itself.
void ask_page_to_quit(Application& app, const std::string& label) {
    auto taken = std::make_shared<bool>(false);  // UI thread only
    app.emit_to_with_receipt(label, quit_requested_event, nullptr, [taken] { *taken = true; });
    auto bound = std::make_shared<boost::asio::steady_timer>(app.runtime().io(), quit_answer_bound);
    bound->async_wait([&app, bound, taken](const boost::system::error_code& cancelled) {
        if (cancelled) return;
        app.post_to_ui([&app, taken] {
            if (*taken) return;
            std::fprintf(stderr, "[Kestrine] the main page did not take the close request: quitting\n");
            app.request_exit(0);
        });
    });
}

}  // namespace

void relaunch_unanswered(Application& app, const Reply& reply) {
    static std::mutex mutex;
    static std::vector<Reply> unanswered;
    {
        std::lock_guard lock(mutex);
        unanswered.push_back(reply);
    }
    app.request_relaunch();
}

Result<void> put_away(Application& app, Window& window) {
    if (window.label() != "main" || app.tray_shown()) return window.hide();
    ask_page_to_quit(app, window.label());
    return {};
}

std::vector<CommandSpec> window_commands() {
    return {
        {"splash_close", CommandThread::Ui, splash_close},
        {"app_relaunch", CommandThread::Task, nullptr, app_relaunch},
        {"window_flash_frame", CommandThread::Task, nullptr, window_flash_frame},
        {"window_close", CommandThread::Task, nullptr, window_close},
        {"window_maximize", CommandThread::Task, nullptr, window_maximize},
        {"window_minimize", CommandThread::Task, nullptr, window_minimize},
    };
}

}  // namespace kestrine
