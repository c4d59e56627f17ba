#pragma once
// The framework without a display: windows are records, a web view is whatever
// page sink is attached to its window (a harness connection, or a test's recorder).

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/application.hpp"
#include "platform/ipc_router.hpp"

namespace kestrine::headless {

// Dialog answers queued by a test; an empty queue answers "cancelled".
class ScriptedDialogs : public Dialogs {
public:
    void queue_open(std::vector<std::string> paths);
    void queue_save(std::optional<std::string> path);
    void queue_message(bool confirmed);

    void open(const OpenDialogOptions&, std::function<void(std::vector<std::string>)> done) override;
    void save(const SaveDialogOptions&, std::function<void(std::optional<std::string>)> done) override;
    void message(const MessageDialogOptions&, std::function<void(bool)> done) override;

private:
    std::mutex mutex_;
    std::deque<std::vector<std::string>> opens_;
    std::deque<std::optional<std::string>> saves_;
    std::deque<bool> messages_;
};

// Remembers what would have been handed to the desktop.
class RecordedOpener : public Opener {
public:
    Result<void> open_url(const std::string& url) override;
    Result<void> reveal(const std::string& path) override;
    void open_path(const std::string& path, std::function<void(Result<void>)> done) override;
    std::vector<std::string> urls() const;
    std::vector<std::string> revealed() const;
    std::vector<std::string> opened_paths() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> urls_, revealed_, opened_paths_;
};

class HeadlessApp;

// The web view of a headless window: passes messages on to the pages attached to
// the window and keeps the latest ones for tests, as text and bounded, so a long
// run or a terminal flood does not grow it. It has room while every attached page has.
class WindowSink : public PageSink {
public:
    static constexpr std::size_t kept_messages = 4096;

    bool deliver(const Json& message) override;
    bool deliver_text(std::string text) override;
    bool has_room() override;
    void when_room(std::function<void()> wake) override;
    void attach(std::weak_ptr<PageSink> page);
    std::vector<Json> delivered() const;

private:
    std::vector<std::shared_ptr<PageSink>> attached() const;

    mutable std::mutex mutex_;
    std::deque<std::string> delivered_;
    std::vector<std::weak_ptr<PageSink>> pages_;
};

class HeadlessWindow : public Window {
public:
    HeadlessWindow(HeadlessApp& app, WindowOptions options);

    const std::string& label() const override { return options_.label; }
    std::string title() const override { return title_; }
    WindowState state() const override { return state_; }
    double scale_factor() const override { return 1.0; }
    Json inner_size() const override;
    Json outer_position() const override;
    // No display: no monitor.
    Json current_monitor() const override { return nullptr; }
    const WindowOptions& options() const { return options_; }
    bool attention_requested() const { return attention_; }
    const std::shared_ptr<WindowSink>& sink() const { return sink_; }

    Result<void> show() override;
    Result<void> hide() override;
    Result<void> minimize() override;
    Result<void> unminimize() override;
    Result<void> maximize() override;
    Result<void> unmaximize() override;
    Result<void> toggle_maximize() override;
    Result<void> set_focus() override;
    Result<void> set_title(const std::string& title) override;
    Result<void> set_size(double width, double height) override;
    Result<void> request_attention(bool on) override;
    Result<void> start_dragging() override;
    Result<void> close() override;
    Result<void> destroy() override;

private:
    HeadlessApp& app_;
    WindowOptions options_;
    std::string title_;
    WindowState state_;
    bool attention_ = false;
    std::shared_ptr<WindowSink> sink_ = std::make_shared<WindowSink>();
};

class HeadlessApp : public Application {
public:
    HeadlessApp(const AppContext& context, AppHooks hooks, AppPaths paths);
    ~HeadlessApp() override;

    // Runs the UI loop on the calling thread: windows, setup, then calls until
    // an exit is requested. Returns the exit code (101 when setup fails).
    int run();
    // The same loop on a thread of its own; returns once setup has finished.
    Result<void> start();
    // Requests exit and waits for the loop to end.
    int stop();

    // Hands a call to the router on the UI thread (callable from any thread).
    void submit(CommandCall call);
    // A trusted call from the top frame of `label`'s page, answered through the future.
    std::future<Result<Json>> call(const std::string& label, const std::string& name, Json args = Json::object());
    // Makes `page` receive what the web view of window `label` is sent.
    void attach_page(const std::string& label, std::weak_ptr<PageSink> page);
    std::vector<Json> delivered(const std::string& label);
    // Runs `task` on the UI thread and waits for it.
    void run_on_ui(const std::function<void()>& task);

    ScriptedDialogs& scripted_dialogs() { return dialogs_; }
    RecordedOpener& recorded_opener() { return opener_; }
    bool relaunch_requested() const { return relaunch_; }

    Window* window(std::string_view label) override;
    std::vector<std::string> window_labels() const override;
    Result<Window*> create_window(const WindowOptions& options) override;
    void post_to_ui(std::function<void()> task) override;
    void request_exit(int code) override;
    void request_relaunch() override;
    bool emit_to(std::string_view label, const std::string& event, const Json& payload) override;
    bool emit_to_with_receipt(std::string_view label, const std::string& event, const Json& payload,
                              std::function<void()> taken) override;
    void emit_all(const std::string& event, const Json& payload) override;
    Result<void> create_tray(TraySpec spec) override;
    bool tray_shown() const override { return tray_.has_value(); }
    // Chooses a tray menu item as a person would (on the UI thread); false without a tray.
    bool choose_tray_item(const std::string& id);
    std::optional<TraySpec> tray();
    Dialogs& dialogs() override { return dialogs_; }
    Opener& opener() override { return opener_; }
    const AppPaths& paths() const override { return paths_; }
    const AppContext& context() const override { return context_; }
    StateRegistry& state() override { return state_; }
    Runtime& runtime() override { return *runtime_; }

    // Window events from the headless windows.
    void window_event(HeadlessWindow& window, WindowEvent& event);
    void remove_window(const std::string& label);

private:
    Result<void> start_up();
    void loop();
    // The exit event and the runtime's stop; `ends_process` bounds what follows.
    int finish(bool ends_process);
    HeadlessWindow* find(std::string_view label) const;

    const AppContext& context_;
    AppHooks hooks_;
    AppPaths paths_;
    // Stopped at exit; destroyed after the managed state, whose items may
    // still hand work to it as they go.
    std::unique_ptr<Runtime> runtime_;
    StateRegistry state_;
    ScriptedDialogs dialogs_;
    RecordedOpener opener_;
    std::unique_ptr<IpcRouter> router_;
    std::map<std::string, std::unique_ptr<HeadlessWindow>, std::less<>> windows_;
    std::optional<TraySpec> tray_;  // UI thread

    std::mutex queue_mutex_;
    std::condition_variable queue_ready_;
    std::deque<std::function<void()>> queue_;
    bool exit_requested_ = false;
    int exit_code_ = 0;
    bool relaunch_ = false;
    std::thread ui_thread_;
    std::atomic<std::thread::id> ui_thread_id_;
};

}  // namespace kestrine::headless
