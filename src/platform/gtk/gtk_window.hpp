/*
 * Declares the GTK side of the Window interface: the application's commands come in through the
 * overrides, and GTK's signals come in through the static handlers. The object owns its web view
 * and drop target and holds one reference to the GTK window. It can outlive the window on screen,
 * and destroyed_ tells the two states apart. The widgets are GTK's and belong on the UI thread.
 */
#pragma once
// A GtkWindow holding one web view.

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/gtk/file_drop_target.hpp"
#include "platform/gtk/web_view.hpp"
#include "platform/window.hpp"

namespace kestrine::gtk {

class GtkApp;

class GtkAppWindow : public Window {
public:
    static Result<std::unique_ptr<GtkAppWindow>> create(GtkApp& app, const WindowOptions& options);
    ~GtkAppWindow() override;

    const std::string& label() const override { return label_; }
    std::string title() const override;
    WindowState state() const override;
    double scale_factor() const override;
    Json inner_size() const override;
    Json outer_position() const override;
    Json current_monitor() const override;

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

    // A caller that copies the pointer keeps the sink alive beyond this window; the reference
    // itself is good only as long as the window object.
    const std::shared_ptr<WebViewSink>& sink() const { return web_view_->sink(); }
    // UI thread: see WebView::deliver_with_receipt.
    void deliver_with_receipt(const std::string& text, std::function<void()> taken) {
        web_view_->deliver_with_receipt(text, std::move(taken));
    }
    // Borrowed: no reference is added for the caller.
    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
    GtkOverlay* overlay() const { return GTK_OVERLAY(overlay_); }

private:
    // Leaves window_ null. create must call build before the object is handed out, since most
    // methods use window_ unchecked.
    GtkAppWindow(GtkApp& app, std::string label, std::unique_ptr<WebView> web_view);

    void build(const WindowOptions& options);
    void place(const WindowOptions& options);
    void paint_background(const std::string& color);
    void connect_signals();
    void add_quit_accelerator();
    void request_close();

    // Static because GTK calls plain C functions; self is the window object given in
    // connect_signals.
    static gboolean on_delete(GtkWidget*, GdkEvent*, void* self);
    static void on_destroy(GtkWidget*, void* self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, void* self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, void* self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, void* self);
    static gboolean on_quit_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, void* app);

    // Must outlive the window: the handlers and the drop callback use it without a check.
    GtkApp& app_;
    std::string label_;
    GtkWidget* window_ = nullptr;  // our own reference: valid until this object goes
    GtkWidget* overlay_ = nullptr;  // owned by the window
    std::unique_ptr<WebView> web_view_;
    std::unique_ptr<FileDropTarget> file_drops_;  // files dropped from other applications
    // The flags from the latest window-state-event, and zero until the first one arrives.
    GdkWindowState window_state_ = GdkWindowState(0);
    // Set once in on_destroy and never cleared.
    bool destroyed_ = false;
};

}  // namespace kestrine::gtk
