#pragma once
// The Application of the GTK backend: windows, the UI queue, the router, exit and relaunch.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/application.hpp"
#include "platform/gtk/desktop_opener.hpp"
#include "platform/gtk/gtk_dialogs.hpp"
#include "platform/gtk/gtk_tray.hpp"
#include "platform/gtk/gtk_window.hpp"
#include "platform/gtk/ui_queue.hpp"
#include "platform/gtk/web_context.hpp"
#include "platform/ipc_router.hpp"

namespace kestrine::gtk {

class GtkApp : public Application {
public:
    // Call on the UI thread after GTK is initialised.
    GtkApp(const AppContext& context, AppHooks hooks, AppPaths paths);
    ~GtkApp() override;

    // Creates the configured windows.
    Result<void> build();
    // Setup, the ready event, the main loop, the exit event. Returns the exit
    // code (101 when setup fails). After a relaunch request the runtime is left
    // running: the process image is replaced next, which ends every thread.
    int run();
    bool relaunch_requested() const { return relaunch_; }

    Window* window(std::string_view label) override;
    std::vector<std::string> window_labels() const override;
    Result<Window*> create_window(const WindowOptions& options) override;
    void post_to_ui(std::function<void()> task) override { queue_->post(std::move(task)); }
    void request_exit(int code) override;
    void request_relaunch() override;
    bool emit_to(std::string_view label, const std::string& event, const Json& payload) override;
    bool emit_to_with_receipt(std::string_view label, const std::string& event, const Json& payload,
                              std::function<void()> taken) override;
    void emit_all(const std::string& event, const Json& payload) override;
    Result<void> create_tray(TraySpec spec) override;
    bool tray_shown() const override { return tray_ && tray_->shown(); }
    Dialogs& dialogs() override { return dialogs_; }
    Opener& opener() override { return opener_; }
    const AppPaths& paths() const override { return paths_; }
    const AppContext& context() const override { return context_; }
    StateRegistry& state() override { return state_; }
    Runtime& runtime() override { return *runtime_; }

    // From the windows, on the UI thread.
    WebViewServices web_view_services();
    void window_event(GtkAppWindow& window, WindowEvent& event);
    void window_destroyed(GtkAppWindow& window);

private:
    void begin_exit(int code);
    void close_windows();
    void deliver_event(const std::string& label, const std::string& event, const std::string& text);
    GtkAppWindow* find(std::string_view label) const;
    GtkWindow* dialog_parent() const;
    static gboolean on_signal(void* self);

    const AppContext& context_;
    AppHooks hooks_;
    AppPaths paths_;
    // Stopped explicitly before anything is torn down; destroyed after the
    // managed state, whose items may still hand work to it as they go.
    std::unique_ptr<Runtime> runtime_;
    StateRegistry state_;
    std::shared_ptr<UiQueue> queue_;
    WebContext web_context_;
    GtkDialogs dialogs_;
    DesktopOpener opener_;
    std::unique_ptr<GtkTray> tray_;
    std::unique_ptr<IpcRouter> router_;
    mutable std::mutex windows_mutex_;  // the map is changed on the UI thread, read from any
    std::map<std::string, std::unique_ptr<GtkAppWindow>, std::less<>> windows_;
    unsigned signal_sources_[2] = {0, 0};
    bool log_calls_ = false;
    bool exiting_ = false;
    bool closing_ = false;
    int exit_code_ = 0;
    std::atomic<bool> relaunch_ = false;
};

}  // namespace kestrine::gtk
