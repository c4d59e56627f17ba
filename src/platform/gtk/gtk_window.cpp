/*
 * Builds one top-level GTK window around a web view and passes the window's life events on to the
 * application. create makes the web view first, then build sets up the GTK widgets, hooks the
 * signals, loads the page and shows the window if asked. From then on GTK calls the static
 * handlers, which get the object back from their user data and report to app_. Closing by the user
 * and by close() meet in request_close, which can be refused; destroy() skips that question. Both
 * ways end in on_destroy, after which window_ is still a valid pointer but the window is gone.
 */
#include "platform/gtk/gtk_window.hpp"

#include <algorithm>

#include "platform/gtk/edge_resize.hpp"
#include "platform/gtk/gtk_app.hpp"

namespace kestrine::gtk {

namespace {

constexpr const char* placeholder_title = "Kestrine";

// GDK gives rectangles in logical pixels, and the result is in physical ones: a 1920x1080 monitor
// at scale 2 comes out as 3840x2160, with its position doubled as well.
Json physical_rect(const GdkRectangle& rect, int scale) {
    return {{"position", {{"x", rect.x * scale}, {"y", rect.y * scale}}},
            {"size", {{"width", rect.width * scale}, {"height", rect.height * scale}}}};
}

// A point needs both coordinates; with one missing the primary monitor is taken. Some displays
// name no primary, so the first monitor stands in. The result is still null when the display has
// no monitor at all, so callers must check it.
GdkMonitor* monitor_near(GdkDisplay* display, const std::optional<double>& x, const std::optional<double>& y) {
    GdkMonitor* monitor = x && y ? gdk_display_get_monitor_at_point(display, static_cast<int>(*x), static_cast<int>(*y))
                                 : gdk_display_get_primary_monitor(display);
    return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

}  // namespace

Result<std::unique_ptr<GtkAppWindow>> GtkAppWindow::create(GtkApp& app, const WindowOptions& options) {
    // The web view comes first because its creation can fail and build reports no errors: a
    // failure here leaves no half-built window behind.
    auto web_view = KESTRINE_TRY(WebView::create(options.label, app.web_view_services()));
    std::unique_ptr<GtkAppWindow> window(new GtkAppWindow(app, options.label, std::move(web_view)));
    window->build(options);
    return window;
}

GtkAppWindow::GtkAppWindow(GtkApp& app, std::string label, std::unique_ptr<WebView> web_view)
    : app_(app), label_(std::move(label)), web_view_(std::move(web_view)) {}

GtkAppWindow::~GtkAppWindow() {
    // The explicit resets keep the window alive until both are gone; left to the members' own
    // destruction they would run after the unref below. The drop target goes first because it was
    // made on the web view's widget.
    file_drops_.reset();
    web_view_.reset();
    g_object_unref(window_);
}

void GtkAppWindow::build(const WindowOptions& options) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK owns the first reference to a toplevel and drops it when the window is destroyed. This
    // second one keeps window_ valid until our destructor.
    g_object_ref(window_);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, options.title.empty() ? placeholder_title : options.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(options.width), static_cast<int>(options.height));
    gtk_window_set_resizable(window, options.resizable);
    // Under an overlay title bar the page draws the bar and its window buttons,
    // so the window manager's own bar would be a second one.
    bool decorated = options.decorations && !options.overlay_title_bar;
    gtk_window_set_decorated(window, decorated);
    gtk_window_set_focus_on_map(window, options.focus);
    // Must follow the default size set above, which the fit to the work area may replace with a
    // smaller one.
    place(options);
    if (!options.background_color.empty()) paint_background(options.background_color);
    // Native browser views are laid over the page in this overlay.
    overlay_ = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay_), web_view_->widget());
    gtk_container_add(GTK_CONTAINER(window_), overlay_);
    // Showing a window does not show its children, so overlay and web view are shown one by one. A
    // window built hidden then needs only show().
    gtk_widget_show(overlay_);
    // Without decorations the window manager offers no border to pull, so the edges of the page
    // take over that job. With decorations or a fixed size this is not needed.
    if (!decorated && options.resizable) enable_edge_resize(web_view_->widget());
    gtk_widget_show(web_view_->widget());
    // The callback holds a bare this, so the drop target must not outlive the window object;
    // on_destroy and the destructor both reset it.
    file_drops_ = std::make_unique<FileDropTarget>(web_view_->widget(), [this](const FileDrop& drop) {
        app_.emit_to(label_, std::string(file_drop_event), file_drop_payload(drop));
    });
    // Connected before the window is first shown, so that its first focus and state events are
    // heard too.
    connect_signals();
    add_quit_accelerator();
    // Loads before the visibility check: a window that starts hidden gets its page as well.
    web_view_->load_page(options.page);
    if (!options.visible) return;
    gtk_widget_show(window_);
    if (options.focus) gtk_window_present(window);
}

// What shows before the page paints its first frame, and wherever it paints nothing.
void GtkAppWindow::paint_background(const std::string& color) {
    GdkRGBA rgba;
    // A text that GDK cannot read as a color leaves both the web view and the window with their
    // default backgrounds.
    if (!gdk_rgba_parse(&rgba, color.c_str())) return;
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(web_view_->widget()), &rgba);
    GtkCssProvider* css = gtk_css_provider_new();
    std::string rule = "window { background-color: " + color + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    // The style context takes its own reference to the provider, so ours can be dropped right
    // after.
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

// Smallest size, position and the fit into the monitor's work area, before the window is first shown.
void GtkAppWindow::place(const WindowOptions& options) {
    GtkWindow* window = GTK_WINDOW(window_);
    if (options.min_width > 0 || options.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(options.min_width);
        hints.min_height = static_cast<int>(options.min_height);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    int x = static_cast<int>(options.x.value_or(0));
    int y = static_cast<int>(options.y.value_or(0));
    GdkMonitor* monitor = monitor_near(gtk_widget_get_display(window_), options.x, options.y);
    // The fit runs when at least one margin is given, even a margin of 0; the other then counts as
    // 0.
    if ((options.overflow_margin_x || options.overflow_margin_y) && monitor) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        int margin_x = static_cast<int>(options.overflow_margin_x.value_or(0));
        int margin_y = static_cast<int>(options.overflow_margin_y.value_or(0));
        // The margin is kept on both sides. In a 1920x1040 work area with margins of 20, a
        // 1400x1200 window keeps its width and is cut to a height of 1000. The lower bound of 1
        // holds when the margins leave no room, as GTK needs a positive size.
        int width = std::max(1, std::min(static_cast<int>(options.width), area.width - 2 * margin_x));
        int height = std::max(1, std::min(static_cast<int>(options.height), area.height - 2 * margin_y));
        gtk_window_set_default_size(window, width, height);
        // In that example x may run from 20 to 1920 - 1400 - 20 = 500, so a requested 700 becomes
        // 500. The inner max keeps the upper bound from falling below the lower one, which
        // std::clamp does not allow; the window then sits at the near margin.
        x = std::clamp(x, area.x + margin_x, std::max(area.x + margin_x, area.x + area.width - width - margin_x));
        y = std::clamp(y, area.y + margin_y, std::max(area.y + margin_y, area.y + area.height - height - margin_y));
    }
    // A position counts only when both coordinates were given. With one of them missing, the x and
    // y worked out above go unused and the window is centered if asked.
    if (options.x && options.y) gtk_window_move(window, x, y);
    else if (options.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
}

void GtkAppWindow::connect_signals() {
    // Each handler gets this as its data, and on_destroy finds them by that same pointer to
    // disconnect them. A handler added with other data would stay connected.
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkAppWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkAppWindow::on_destroy), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(&GtkAppWindow::on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(&GtkAppWindow::on_focus_out), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&GtkAppWindow::on_state), this);
}

// The platform's quit accelerator (Ctrl+Q here, Command+Q on macOS) ends the application from
// any of its windows, through the same exit path as the tray's Quit. Accelerators come before
// the focused web view, so no page can swallow it.
void GtkAppWindow::add_quit_accelerator() {
    guint key = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    gtk_accelerator_parse("<Primary>q", &key, &modifiers);
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    // The data is the application, not the window as in connect_signals, so on_quit_accelerator
    // must cast to GtkApp.
    gtk_accel_group_connect(accelerators, key, modifiers, GtkAccelFlags(0),
                            g_cclosure_new(G_CALLBACK(&GtkAppWindow::on_quit_accelerator), &app_, nullptr));
    gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators);
    // The window holds its own reference to the group by now.
    g_object_unref(accelerators);
}

gboolean GtkAppWindow::on_quit_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, void* app) {
    static_cast<GtkApp*>(app)->request_exit(0);
    return TRUE;
}

std::string GtkAppWindow::title() const {
    const char* title = gtk_window_get_title(GTK_WINDOW(window_));
    // GTK returns null for a window without a title, and a std::string cannot be built from null.
    return title ? title : "";
}

WindowState GtkAppWindow::state() const {
    WindowState state;
    state.visible = gtk_widget_get_visible(window_);
    // GTK 3 has no getter for the minimized state, so it comes from the flags that on_state saved
    // last. The other three are asked of GTK at the time of the call.
    state.minimized = (window_state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
    state.maximized = gtk_window_is_maximized(GTK_WINDOW(window_));
    state.focused = gtk_window_is_active(GTK_WINDOW(window_));
    return state;
}

double GtkAppWindow::scale_factor() const { return gtk_widget_get_scale_factor(window_); }

Json GtkAppWindow::inner_size() const {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    return {{"width", width}, {"height", height}};
}

Json GtkAppWindow::outer_position() const {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    // GTK reports logical pixels: a window at (100, 50) on a scale of 2 is given as (200, 100).
    int scale = gtk_widget_get_scale_factor(window_);
    return {{"x", x * scale}, {"y", y * scale}};
}

Json GtkAppWindow::current_monitor() const {
    // A window that was never realized has no GdkWindow yet, so there is no monitor to name and
    // the answer is JSON null.
    GdkWindow* surface = gtk_widget_get_window(window_);
    GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), surface) : nullptr;
    if (!monitor) return nullptr;
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, area;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &area);
    const char* model = gdk_monitor_get_model(monitor);
    Json record = physical_rect(geometry, scale);
    // A monitor without a known model gets a JSON null as its name, not an empty text.
    record["name"] = model ? Json(model) : Json();
    record["scaleFactor"] = scale;
    record["workArea"] = physical_rect(area, scale);
    return record;
}

Result<void> GtkAppWindow::show() {
    gtk_widget_show(window_);
    return {};
}

Result<void> GtkAppWindow::hide() {
    gtk_widget_hide(window_);
    return {};
}

Result<void> GtkAppWindow::minimize() {
    gtk_window_iconify(GTK_WINDOW(window_));
    return {};
}

Result<void> GtkAppWindow::unminimize() {
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
}

Result<void> GtkAppWindow::maximize() {
    gtk_window_maximize(GTK_WINDOW(window_));
    return {};
}

Result<void> GtkAppWindow::unmaximize() {
    gtk_window_unmaximize(GTK_WINDOW(window_));
    return {};
}

Result<void> GtkAppWindow::toggle_maximize() {
    return gtk_window_is_maximized(GTK_WINDOW(window_)) ? unmaximize() : maximize();
}

Result<void> GtkAppWindow::set_focus() {
    // Presenting also shows a hidden window and restores a minimized one, so this does more than
    // move the keyboard focus.
    gtk_window_present(GTK_WINDOW(window_));
    return {};
}

Result<void> GtkAppWindow::set_title(const std::string& title) {
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    return {};
}

Result<void> GtkAppWindow::set_size(double width, double height) {
    // GTK accepts only positive sizes. Testing against 1 instead of 0 also refuses fractions such
    // as 0.5, which the cast below would turn into 0.
    if (width < 1 || height < 1) return fail("window size must be positive");
    gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(width), static_cast<int>(height));
    return {};
}

Result<void> GtkAppWindow::request_attention(bool on) {
    gtk_window_set_urgency_hint(GTK_WINDOW(window_), on);
    return {};
}

Result<void> GtkAppWindow::start_dragging() {
    // Page calls arrive without a GDK event: the drag starts where the pointer is.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail("no pointer to drag the window with");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Button 1 is assumed to be the one held down, and the current time stands in for the missing
    // event's timestamp.
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
    return {};
}

Result<void> GtkAppWindow::close() {
    // Success means that the request was made, not that the window closed: a listener may have
    // prevented it.
    if (destroyed_) return fail("window " + label_ + " is already destroyed");
    request_close();
    return {};
}

Result<void> GtkAppWindow::destroy() {
    if (destroyed_) return fail("window " + label_ + " is already destroyed");
    gtk_widget_destroy(window_);
    return {};
}

void GtkAppWindow::request_close() {
    WindowEvent event{WindowEventKind::CloseRequested};
    app_.window_event(*this, event);
    // The event is read back after the call, since its receiver may have set close_prevented.
    // Destroying runs on_destroy before it returns, and that hands the window to
    // app_.window_destroyed, so no member may be used after this line.
    if (!event.close_prevented) gtk_widget_destroy(window_);
}

gboolean GtkAppWindow::on_delete(GtkWidget*, GdkEvent*, void* self) {
    static_cast<GtkAppWindow*>(self)->request_close();
    // Returning FALSE would let GTK destroy the window itself, even after a listener had cancelled
    // the close.
    return TRUE;  // handled: either cancelled or already destroyed
}

void GtkAppWindow::on_destroy(GtkWidget*, void* self) {
    auto* window = static_cast<GtkAppWindow*>(self);
    // Set before anything else, so that close() and destroy() already refuse while the rest is
    // taken down.
    window->destroyed_ = true;
    // GTK can emit destroy again when the last reference goes, and late focus or state events
    // could still come; none of them may reach this object any more.
    g_signal_handlers_disconnect_by_data(window->window_, window);
    window->file_drops_.reset();
    // Released but not reset: web_view_ stays non-null for sink() and deliver_with_receipt until
    // the destructor. The application is told last, when nothing here is left to do.
    window->web_view_->release();
    window->app_.window_destroyed(*window);
}

gboolean GtkAppWindow::on_focus_in(GtkWidget*, GdkEvent*, void* self) {
    auto* window = static_cast<GtkAppWindow*>(self);
    WindowEvent event{WindowEventKind::Focused};
    window->app_.window_event(*window, event);
    // FALSE lets GTK's own focus handling run too, which keeps gtk_window_is_active right for
    // state().
    return FALSE;
}

gboolean GtkAppWindow::on_focus_out(GtkWidget*, GdkEvent*, void* self) {
    auto* window = static_cast<GtkAppWindow*>(self);
    WindowEvent event{WindowEventKind::Unfocused};
    window->app_.window_event(*window, event);
    return FALSE;
}

gboolean GtkAppWindow::on_state(GtkWidget*, GdkEventWindowState* event, void* self) {
    // The event carries the full set of flags, so the old value is replaced and not merged.
    static_cast<GtkAppWindow*>(self)->window_state_ = event->new_window_state;
    return FALSE;
}

}  // namespace kestrine::gtk
