#include "commands/window/window_commands.hpp"

#include <future>
#include <mutex>

#include "app/command_args.hpp"

namespace kestrine {

namespace {

// Runs `request` on the calling page's window on the UI thread and waits for it.
Result<Json> on_caller_window(Application& app, const CommandCall& call,
                              std::function<Result<void>(Window&)> request) {
    auto answer = std::make_shared<std::promise<Result<void>>>();
    auto done = answer->get_future();
    app.post_to_ui([&app, label = call.origin.window_label, request = std::move(request), answer] {
        Window* window = app.window(label);
        answer->set_value(window ? request(*window) : Result<void>(fail("window not found: " + label)));
    });
    try {
        KESTRINE_TRY(done.get());
    } catch (const std::future_error&) {
        return fail("the window's event loop is no longer running");
    }
    return Json(nullptr);
}

Result<Json> window_close(Application& app, const CommandCall& call) {
    return on_caller_window(app, call, [&app](Window& window) { return put_away(app, window); });
}

Result<Json> window_minimize(Application& app, const CommandCall& call) {
    return on_caller_window(app, call, [](Window& window) { return window.minimize(); });
}

Result<Json> window_maximize(Application& app, const CommandCall& call) {
    return on_caller_window(app, call, [](Window& window) {
        return window.state().maximized ? window.unmaximize() : window.maximize();
    });
}

Result<Json> window_flash_frame(Application& app, const CommandCall& call) {
    auto flash = arg_bool(call, "flash");
    if (!flash) return flash.take_error();
    return on_caller_window(app, call, [on = flash.value()](Window& window) { return window.request_attention(on); });
}

// There is no native splash: the page's own start-up animation calls this and ignores it.
Result<Json> splash_close(Application&, const CommandCall&) { return Json(nullptr); }

// Never answers: the application restarts through its exit path first. The
// reply is kept, since a reply that is dropped would answer the page.
void app_relaunch(Application& app, CommandCall& call) {
    static std::mutex mutex;
    static std::vector<Reply> unanswered;
    {
        std::lock_guard lock(mutex);
        unanswered.push_back(call.reply);
    }
    app.request_relaunch();
}

}  // namespace

Result<void> put_away(Application& app, Window& window) {
    if (window.label() == "main" && !app.tray_shown()) return window.minimize();
    return window.hide();
}

std::vector<CommandSpec> window_commands() {
    return {
        {"splash_close", CommandThread::Ui, splash_close},
        {"app_relaunch", CommandThread::Task, nullptr, app_relaunch},
        {"window_flash_frame", CommandThread::Task, window_flash_frame},
        {"window_close", CommandThread::Task, window_close},
        {"window_maximize", CommandThread::Task, window_maximize},
        {"window_minimize", CommandThread::Task, window_minimize},
    };
}

}  // namespace kestrine
