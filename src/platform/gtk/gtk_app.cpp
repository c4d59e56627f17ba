/*
 * Owns the windows, the UI queue, the message router and the worker runtime, and ties them to the
 * GTK main loop. Work from other threads goes through the queue and runs on the UI thread, which
 * is where windows are changed, listeners are looked up and events are delivered. Use it in order:
 * construct, build(), then run(), which blocks until begin_exit() quits the loop. Shutdown closes
 * the windows first, then the queue, then the runtime.
 */
#include "platform/gtk/gtk_app.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/exit_deadline.hpp"
#include "platform/gtk/gtk_browser_views.hpp"
#include "platform/gtk/ipc_message.hpp"
#include "platform/single_instance.hpp"

namespace kestrine::gtk {

namespace {

void set_default_icon(const WindowIcon& icon) {
    // GTK keeps the default icon after this application is gone: it gets its own copy of the pixels.
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    // Eight bits for each of four channels, so a row takes size * 4 bytes with no padding.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, WindowIcon::size,
                                                  WindowIcon::size, WindowIcon::size * 4);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
}

Json event_message(const std::string& event, const Json& payload) {
    return Json{{"event", event}, {"payload", payload}};
}

}  // namespace

GtkApp::GtkApp(const AppContext& context, AppHooks hooks, AppPaths paths)
    : context_(context), hooks_(std::move(hooks)), paths_(std::move(paths)), runtime_(std::make_unique<Runtime>()),
      queue_(UiQueue::create()), web_context_(*context.pages, paths_.app_data_dir, paths_.resource_dir),
      dialogs_([this] { return dialog_parent(); }), log_calls_(std::getenv("KESTRINE_IPC_LOG") != nullptr) {
    router_ = std::make_unique<IpcRouter>(*this, hooks_);
    // Without an application data folder the browser views get no folder either and keep their
    // data in memory.
    auto browser_data = paths_.app_data_dir ? std::optional(*paths_.app_data_dir / "browser-views") : std::nullopt;
    state_.manage(BrowserViewHost{std::make_shared<GtkBrowserViews>(*this, browser_data)});
    set_default_icon(context_.default_icon);
    signal_sources_[0] = g_unix_signal_add(SIGTERM, &GtkApp::on_signal, this);
    signal_sources_[1] = g_unix_signal_add(SIGINT, &GtkApp::on_signal, this);
}

GtkApp::~GtkApp() {
    // on_signal() holds a bare pointer to this object, so its sources go before anything is torn
    // down.
    for (unsigned source : signal_sources_) g_source_remove(source);
    // Repeats the shutdown of run() for the paths that do not get there, such as a failed build()
    // or a setup hook that returns an error.
    close_windows();
    queue_->close();
    runtime_->stop();
}

Result<void> GtkApp::build() {
    // Stops at the first window that cannot be created; those made before it stay until the
    // destructor closes them.
    for (const auto& options : context_.config.windows) KESTRINE_TRY(create_window(options));
    return {};
}

int GtkApp::run() {
    if (hooks_.setup) {
        // A failed setup returns before the Ready event and the main loop, so no Exit event
        // follows either.
        if (auto setup = hooks_.setup(*this); !setup) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                         setup.error().c_str());
            return 101;
        }
    }
    if (hooks_.run_event) hooks_.run_event(*this, RunEvent::Ready);
    gtk_main();
    if (hooks_.run_event) hooks_.run_event(*this, RunEvent::Exit);
    // Everything has been asked to stop: whatever is still pending, the process ends soon.
    if (!relaunch_) arm_exit_deadline(exit_code_);
    close_windows();
    queue_->close();
    // Workers left stuck in a handler must not outlive the objects they use.
    if (!relaunch_ && !runtime_->stop()) exit_now(exit_code_);
    return exit_code_;
}

void GtkApp::request_exit(int code) {
    // Posted rather than run in place, so that any thread may ask and begin_exit() still runs on
    // the UI thread.
    queue_->post([this, code] { begin_exit(code); });
}

void GtkApp::request_relaunch() {
    relaunch_ = true;
    request_exit(0);
}

void GtkApp::begin_exit(int code) {
    // The first request wins: request_exit(3) followed by request_exit(0) ends with code 3, and
    // ExitRequested is reported once.
    if (exiting_) return;
    exiting_ = true;
    exit_code_ = code;
    if (hooks_.run_event) hooks_.run_event(*this, RunEvent::ExitRequested);
    gtk_main_quit();
}

gboolean GtkApp::on_signal(void* self) {
    static_cast<GtkApp*>(self)->request_exit(0);
    // GLib calls this from the main loop, not inside the signal handler itself, so ordinary code
    // is allowed here. Keeping the source also keeps its id valid for the destructor to remove.
    return G_SOURCE_CONTINUE;
}

// --- windows ------------------------------------------------------------------------

GtkAppWindow* GtkApp::find(std::string_view label) const {
    // The lock covers the lookup, not the use of the result: the pointer holds as long as the
    // window stays in the map, which changes on the UI thread.
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

Window* GtkApp::window(std::string_view label) { return find(label); }

std::vector<std::string> GtkApp::window_labels() const {
    std::lock_guard lock(windows_mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
}

Result<Window*> GtkApp::create_window(const WindowOptions& options) {
    if (options.label.empty()) return fail("a window needs a label");
    if (find(options.label)) return fail("a window labelled " + options.label + " already exists");
    auto created = KESTRINE_TRY(GtkAppWindow::create(*this, options));
    GtkAppWindow* window = created.get();
    // Taken only after the window exists: the mutex is not recursive, and creation is handed this
    // object, whose find() locks it too.
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(options.label, std::move(created));
    return static_cast<Window*>(window);
}

WebViewServices GtkApp::web_view_services() {
    return WebViewServices{web_context_.get(), queue_, &opener_,
                           [this](CommandCall call) { router_->handle(std::move(call)); }, log_calls_};
}

void GtkApp::window_event(GtkAppWindow& window, WindowEvent& event) {
    // Once close_windows() has begun, the hook hears no more window events, Destroyed included.
    if (!closing_ && hooks_.window_event) hooks_.window_event(*this, window, event);
}

void GtkApp::window_destroyed(GtkAppWindow& window) {
    WindowEvent event{WindowEventKind::Destroyed};
    // Reported before the map entry goes, so the hook can still find the window by its label.
    window_event(window, event);
    // Shared because a queued task must be copyable, which a lambda holding a unique_ptr is not.
    std::shared_ptr<GtkAppWindow> gone;
    {
        std::lock_guard lock(windows_mutex_);
        auto it = windows_.find(window.label());
        // The pointer is compared as well as the label, so that only the entry of this very window
        // is removed.
        if (it != windows_.end() && it->second.get() == &window) {
            gone = std::move(it->second);
            windows_.erase(it);
        }
    }
    // The window is still inside its destroy handler: free it once that has returned.
    if (gone) queue_->post([gone] {});
}

void GtkApp::close_windows() {
    closing_ = true;
    // Walks a copy of the labels and looks each one up again, since destroying a window can take
    // entries out of the map.
    for (const auto& label : window_labels())
        if (auto* window = find(label)) (void)window->destroy();
}

// Picks the active window, else the first visible one in label order, else none.
GtkWindow* GtkApp::dialog_parent() const {
    std::lock_guard lock(windows_mutex_);
    GtkWindow* visible = nullptr;
    for (const auto& [label, window] : windows_) {
        if (gtk_window_is_active(window->gtk_window())) return window->gtk_window();
        if (!visible && gtk_widget_get_visible(GTK_WIDGET(window->gtk_window()))) visible = window->gtk_window();
    }
    return visible;
}

// --- host events ------------------------------------------------------------------------

Result<void> GtkApp::create_tray(TraySpec spec) {
    if (tray_) return fail("the tray icon already exists");
    auto folder = KESTRINE_TRY(runtime_dir());
    auto tray = KESTRINE_TRY(GtkTray::create(std::move(spec), folder));
    tray_ = std::move(tray);
    return {};
}

bool GtkApp::emit_to(std::string_view label, const std::string& event, const Json& payload) {
    if (!find(label)) return false;
    // Serialised on the calling thread, so the task does not depend on the caller's payload. True
    // means the window existed at the time of the call; it may be gone, or not listening, when the
    // task runs.
    queue_->post([this, label = std::string(label), event, text = dump_json(event_message(event, payload))] {
        deliver_event(label, event, text);
    });
    return true;
}

bool GtkApp::emit_to_with_receipt(std::string_view label, const std::string& event, const Json& payload,
                                  std::function<void()> taken) {
    if (!find(label)) return false;
    queue_->post([this, label = std::string(label), event, text = dump_json(event_message(event, payload)),
                  taken = std::move(taken)]() mutable {
        auto* window = find(label);
        // If the window has gone or does not listen by now, `taken` is dropped without being
        // called.
        if (window && window_listens(router_->facility_state(), label, event))
            window->deliver_with_receipt(text, std::move(taken));
    });
    return true;
}

void GtkApp::emit_all(const std::string& event, const Json& payload) {
    queue_->post([this, event, text = dump_json(event_message(event, payload))] {
        // The labels are read when the task runs, so a window opened after the call but before
        // that turn is included.
        for (const auto& label : window_labels()) deliver_event(label, event, text);
    });
}

void GtkApp::deliver_event(const std::string& label, const std::string& event, const std::string& text) {
    // On the UI thread, where the listener table is read.
    auto* window = find(label);
    if (window && window_listens(router_->facility_state(), label, event)) window->sink()->deliver_text(text);
}

}  // namespace kestrine::gtk
