/*
 * Shows web pages as labelled views laid over the main window, and lets the host drive them:
 * navigation, script evaluation, and synthesised mouse, key and scroll input. Each view is a heap
 * record in views_ that also serves as the data of its signal handlers, so release() must run
 * before a record is erased. All views share one web context, separate from the application's own
 * pages, and its download signal covers them all. Navigation changes and download results go back
 * as events to the window labelled "main".
 */
#include "platform/gtk/gtk_browser_views.hpp"

#include <cstdio>
#include <map>

#include "platform/application.hpp"
#include "platform/download_names.hpp"
#include "platform/gtk/gtk_window.hpp"

namespace kestrine::gtk {

namespace {

// The editor command behind typing; WebKit has no constant for it.
constexpr const char* insert_text_command = "InsertText";
// WebKit turns one smooth-scroll unit into this many pixels.
constexpr double pixels_per_scroll_unit = 40;

// With a folder, site data and cache persist in its "data" and "cache" subfolders; without one,
// nothing is written to disk.
WebKitWebContext* make_context(const std::optional<std::filesystem::path>& data_dir) {
    WebKitWebsiteDataManager* data =
        data_dir ? webkit_website_data_manager_new("base-data-directory", (*data_dir / "data").c_str(),
                                                   "base-cache-directory", (*data_dir / "cache").c_str(), nullptr)
                 : webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager, so ours is dropped here.
    g_object_unref(data);
    return context;
}

std::filesystem::path default_download_dir() {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    // Null when the user's directories are not configured; the home folder then supplies the
    // fallback.
    if (dir) return dir;
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

std::string text_of(const char* text) { return text ? text : ""; }

// A script's result as the DevTools protocol describes it; the page may nest its value too deep.
Result<Json> describe(JSCValue* value) {
    // The order matters: null and functions would otherwise fall through to the general object
    // case below. Null is described as an object with the subtype "null", as the protocol does.
    if (jsc_value_is_undefined(value)) return Json{{"type", "undefined"}};
    if (jsc_value_is_null(value)) return Json{{"type", "object"}, {"subtype", "null"}, {"value", nullptr}};
    if (jsc_value_is_boolean(value)) return Json{{"type", "boolean"}, {"value", bool(jsc_value_to_boolean(value))}};
    if (jsc_value_is_number(value)) return Json{{"type", "number"}, {"value", jsc_value_to_double(value)}};
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        Json described{{"type", "string"}, {"value", text_of(text)}};
        g_free(text);
        return described;
    }
    if (jsc_value_is_function(value)) return Json{{"type", "function"}};
    Json described{{"type", "object"}};
    if (jsc_value_is_array(value)) described["subtype"] = "array";
    // An array [1,2] becomes type "object", subtype "array" and value [1,2]. A value with no JSON
    // form, or one that cannot be parsed, is described without "value"; only too deep nesting is
    // an error.
    if (char* json = jsc_value_to_json(value, 0)) {
        auto parsed = parse_json(json);
        g_free(json);
        if (!parsed && parsed.error() == json_too_deep_text()) return parsed.take_error();
        if (parsed) described["value"] = std::move(parsed).value();
    }
    return described;
}

// Lives on the heap between the start of a script and evaluation_finished(), which takes ownership
// and frees it. `awaited` records which WebKit call was made, since each has its own finish
// function.
struct Evaluation {
    EvalDone done;
    bool awaited;
};

void evaluation_finished(GObject* source, GAsyncResult* result, void* data) {
    std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
    GError* error = nullptr;
    auto* view = WEBKIT_WEB_VIEW(source);
    JSCValue* value = evaluation->awaited ? webkit_web_view_call_async_javascript_function_finish(view, result, &error)
                                          : webkit_web_view_evaluate_javascript_finish(view, result, &error);
    // No value means the script threw, could not run or was cancelled. The caller hears of it
    // through `done`, with WebKit's message when there is one.
    if (!value) {
        std::string message = error ? error->message : "the script failed";
        if (error) g_error_free(error);
        return evaluation->done(fail(message));
    }
    auto described = describe(value);
    // Released only after describe() has copied what it needs into the Json.
    g_object_unref(value);
    evaluation->done(std::move(described));
}

unsigned gdk_modifiers(unsigned modifiers) {
    unsigned state = 0;
    if (modifiers & modifier_alt) state |= GDK_MOD1_MASK;
    if (modifiers & modifier_ctrl) state |= GDK_CONTROL_MASK;
    if (modifiers & modifier_meta) state |= GDK_META_MASK;
    if (modifiers & modifier_shift) state |= GDK_SHIFT_MASK;
    return state;
}

// The state bit GDK uses for a held button. Other buttons give 0, so pressing them leaves the
// view's record of held buttons unchanged.
unsigned button_mask(int button) {
    switch (button) {
        case 1: return GDK_BUTTON1_MASK;
        case 2: return GDK_BUTTON2_MASK;
        case 3: return GDK_BUTTON3_MASK;
        default: return 0;
    }
}

// Tries three forms in turn: a key name from the table, a single character, then a function key
// such as "F5", whose GDK name is the same. Anything else gives GDK_KEY_VoidSymbol, which key()
// reports as an unknown key.
guint keyval_of(const std::string& key) {
    static const std::map<std::string, guint> named{
        {"Enter", GDK_KEY_Return},     {"Tab", GDK_KEY_Tab},           {"Backspace", GDK_KEY_BackSpace},
        {"Delete", GDK_KEY_Delete},    {"Escape", GDK_KEY_Escape},     {"ArrowLeft", GDK_KEY_Left},
        {"ArrowRight", GDK_KEY_Right}, {"ArrowUp", GDK_KEY_Up},        {"ArrowDown", GDK_KEY_Down},
        {"Home", GDK_KEY_Home},        {"End", GDK_KEY_End},           {"PageUp", GDK_KEY_Page_Up},
        {"PageDown", GDK_KEY_Page_Down}, {"Shift", GDK_KEY_Shift_L},   {"Control", GDK_KEY_Control_L},
        {"Alt", GDK_KEY_Alt_L},        {"Meta", GDK_KEY_Meta_L},       {"Insert", GDK_KEY_Insert},
    };
    if (auto it = named.find(key); it != named.end()) return it->second;
    // Counts characters, not bytes: "é" takes two bytes but is one key. A lone "F" is also caught
    // here, as the letter, before the function key test.
    if (g_utf8_strlen(key.c_str(), -1) == 1) return gdk_unicode_to_keyval(g_utf8_get_char(key.c_str()));
    if (key.size() > 1 && key[0] == 'F') return gdk_keyval_from_name(key.c_str());
    return GDK_KEY_VoidSymbol;
}

// Finds a physical key that yields the keyval on the current keymap and takes the first one
// listed. The result is 0 when no key produces it.
guint16 keycode_of(guint keyval) {
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 code = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys,
                                          &count) &&
        count > 0)
        code = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    return code;
}

GdkDevice* pointer_device() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())); }
GdkDevice* keyboard_device() {
    return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
}

// Page coordinates in the view's own GDK window, and on the screen.
struct Point {
    double x, y, root_x, root_y;
};

// Page coordinates are scaled by the zoom level: at zoom 1.5 the point (100, 40) becomes (150,
// 60). The widget must be realized, since the screen position is asked of its GDK window; callers
// check this first.
Point point_in(GtkWidget* widget, double css_x, double css_y) {
    double zoom = webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(widget));
    Point point{css_x * zoom, css_y * zoom, 0, 0};
    // A widget without a window of its own draws in its parent's, so its offset there is added: an
    // allocation at (10, 20) turns (150, 60) into (160, 80).
    if (!gtk_widget_get_has_window(widget)) {
        GtkAllocation allocation;
        gtk_widget_get_allocation(widget, &allocation);
        point.x += allocation.x;
        point.y += allocation.y;
    }
    int root_x = 0, root_y = 0;
    // GDK takes whole pixels here, so the screen position loses the fraction that x and y keep.
    gdk_window_get_root_coords(gtk_widget_get_window(widget), static_cast<int>(point.x), static_cast<int>(point.y),
                               &root_x, &root_y);
    point.root_x = root_x;
    point.root_y = root_y;
    return point;
}

// Milliseconds since an arbitrary start, cut to the 32 bits of a GDK timestamp, so it wraps after
// about 49.7 days.
guint32 event_time() { return static_cast<guint32>(g_get_monotonic_time() / 1000); }

// The fields a synthesised motion or button event shares: its window, time and place.
template <class PointerFields>
void place_pointer_event(PointerFields& fields, GdkWindow* window, Point point) {
    // The event owns a reference to its window, which gdk_event_free() drops; without this one the
    // view's window would lose a reference with each event.
    fields.window = GDK_WINDOW(g_object_ref(window));
    fields.send_event = TRUE;
    fields.time = event_time();
    fields.x = point.x;
    fields.y = point.y;
    fields.x_root = point.root_x;
    fields.y_root = point.root_y;
}

// Hands a synthesised event to the view as if it came from the display.
Result<void> deliver(GtkWidget* widget, GdkEvent* event, GdkDevice* device) {
    if (device) gdk_event_set_device(event, device);
    gtk_widget_event(widget, event);
    // The event is used up here, together with the window reference and any string it holds, so
    // callers must not touch it afterwards.
    gdk_event_free(event);
    return {};
}

// Before a widget is realized it has no GDK window, and synthesised events and screen coordinates
// both need one.
Result<void> require_realized(GtkWidget* widget) {
    if (!gtk_widget_get_realized(widget)) return fail("the browser view is not shown");
    return {};
}

// What a download's signal handlers need; it lives as long as the download.
struct DownloadRecord {
    Application* app;
    std::filesystem::path dir;
    std::string label;
    std::string path;
    // WebKit emits "finished" after "failed" too; this flag keeps a failed download from also
    // being reported as completed.
    bool failed = false;
};

// Returning TRUE tells WebKit the destination has been dealt with, whether by setting it or by
// cancelling the download.
gboolean decide_destination(WebKitDownload* download, char* suggested, void* data) {
    auto* record = static_cast<DownloadRecord*>(data);
    auto path = reserve_download_path(record->dir, text_of(suggested));
    if (!path) {
        std::fprintf(stderr, "[BrowserView] %s\n", path.error().c_str());
        webkit_download_cancel(download);
        return TRUE;
    }
    // Kept for the later events, which report where the file went. It stays empty if no name could
    // be reserved.
    record->path = path.value().string();
    // The name was reserved by creating the file: WebKit writes over that empty file.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, record->path.c_str());
    return TRUE;
}

void download_failed(WebKitDownload*, GError* error, void* data) {
    auto* record = static_cast<DownloadRecord*>(data);
    record->failed = true;
    Json payload{{"label", record->label},
                 {"path", record->path},
                 {"state", "failed"},
                 {"error", error ? error->message : "download failed"}};
    record->app->emit_to("main", browser_view_download_event, payload);
}

void download_finished(WebKitDownload* download, void* data) {
    auto* record = static_cast<DownloadRecord*>(data);
    // The failure has already been reported by download_failed().
    if (record->failed) return;
    WebKitURIRequest* request = webkit_download_get_request(download);
    Json payload{{"label", record->label},
                 {"url", text_of(request ? webkit_uri_request_get_uri(request) : nullptr)},
                 {"path", record->path},
                 {"state", "completed"}};
    record->app->emit_to("main", browser_view_download_event, payload);
}

}  // namespace

GtkBrowserViews::GtkBrowserViews(Application& app, const std::optional<std::filesystem::path>& data_dir)
    : app_(app), context_(make_context(data_dir)), download_dir_(default_download_dir()) {
    g_signal_connect(context_, "download-started", G_CALLBACK(&GtkBrowserViews::on_download_started), this);
}

GtkBrowserViews::~GtkBrowserViews() {
    // The views go before the context they were created with. release() needs each record intact,
    // so the map itself is cleared only afterwards, as a member.
    for (auto& [label, view] : views_) release(*view);
    // Something else may still hold the context after our reference is dropped, and its signal
    // must not reach a destroyed object.
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
}

Result<GtkBrowserViews::View*> GtkBrowserViews::find(const std::string& label) {
    auto it = views_.find(label);
    if (it == views_.end()) return fail("browser view not found: " + label);
    return it->second.get();
}

Result<GtkOverlay*> GtkBrowserViews::main_overlay() {
    // The cast also gives null when there is no such window, so one test covers both cases.
    auto* window = dynamic_cast<GtkAppWindow*>(app_.window("main"));
    if (!window) return fail("the main window is not open");
    return window->overlay();
}

// Start alignment makes the margins act as the view's position inside the overlay; with the
// default alignment it would be stretched instead. Fractions are cut off, so x = 10.7 places the
// view at 10.
void GtkBrowserViews::place(View& view, const ViewRect& rect) {
    GtkWidget* widget = GTK_WIDGET(view.web_view);
    gtk_widget_set_halign(widget, GTK_ALIGN_START);
    gtk_widget_set_valign(widget, GTK_ALIGN_START);
    gtk_widget_set_margin_start(widget, static_cast<int>(rect.x));
    gtk_widget_set_margin_top(widget, static_cast<int>(rect.y));
    gtk_widget_set_size_request(widget, static_cast<int>(rect.width), static_cast<int>(rect.height));
}

// Returns true for a new view and false when the label already exists. An existing view is moved
// and shown again but keeps its page: `url` is not loaded.
Result<bool> GtkBrowserViews::create(const std::string& label, const std::string& url, const ViewRect& rect) {
    if (auto existing = views_.find(label); existing != views_.end()) {
        place(*existing->second, rect);
        gtk_widget_show(GTK_WIDGET(existing->second->web_view));
        return false;
    }
    auto overlay = main_overlay();
    if (!overlay) return overlay.take_error();
    // A content manager of its own with no message handler: the page cannot reach the host.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* web_view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content, nullptr));
    g_object_unref(content);
    // Takes a reference of our own besides the overlay's, so the widget outlives removal from its
    // parent until release() lets go.
    g_object_ref_sink(web_view);
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(web_view), FALSE);
    // Kept on the heap because the handlers below are given its address, which stays the same when
    // the record moves into the map.
    auto view = std::make_unique<View>();
    view->owner = this;
    view->label = label;
    view->web_view = web_view;
    // Shared by all scripts started in this view, so that closing it cancels them together.
    view->pending = g_cancellable_new();
    g_signal_connect(web_view, "load-changed", G_CALLBACK(&GtkBrowserViews::on_load_changed), view.get());
    g_signal_connect(web_view, "notify::title", G_CALLBACK(&GtkBrowserViews::on_title_changed), view.get());
    g_signal_connect(web_view, "create", G_CALLBACK(&GtkBrowserViews::on_create), view.get());
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(&GtkBrowserViews::on_decide_policy), view.get());
    place(*view, rect);
    gtk_overlay_add_overlay(overlay.value(), GTK_WIDGET(web_view));
    gtk_widget_show(GTK_WIDGET(web_view));
    webkit_web_view_load_uri(web_view, url.c_str());
    views_.emplace(label, std::move(view));
    return true;
}

// Undoes create(). Cancelling first ends the scripts still running, and disconnecting keeps later
// signals from reaching a record about to be freed. The View must not be used afterwards, apart
// from destroying it.
void GtkBrowserViews::release(View& view) {
    g_cancellable_cancel(view.pending);
    g_object_unref(view.pending);
    g_signal_handlers_disconnect_by_data(view.web_view, &view);
    GtkWidget* widget = GTK_WIDGET(view.web_view);
    // There is no parent when the main window has already been destroyed and has dropped its
    // children; our own reference still keeps the widget valid here.
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
    g_object_unref(view.web_view);
}

// Runs `step` on the labelled view's web view.
template <class Step>
Result<void> GtkBrowserViews::on_view(const std::string& label, Step step) {
    auto* view = KESTRINE_TRY(find(label));
    step(view->web_view);
    return {};
}

Result<void> GtkBrowserViews::navigate(const std::string& label, const std::string& url) {
    return on_view(label, [&](WebKitWebView* web_view) { webkit_web_view_load_uri(web_view, url.c_str()); });
}

Result<void> GtkBrowserViews::back(const std::string& label) {
    return on_view(label, [&](WebKitWebView* web_view) { webkit_web_view_go_back(web_view); });
}

Result<void> GtkBrowserViews::forward(const std::string& label) {
    return on_view(label, [&](WebKitWebView* web_view) { webkit_web_view_go_forward(web_view); });
}

Result<void> GtkBrowserViews::reload(const std::string& label) {
    return on_view(label, [&](WebKitWebView* web_view) { webkit_web_view_reload(web_view); });
}

Result<void> GtkBrowserViews::close(const std::string& label) {
    auto it = views_.find(label);
    if (it == views_.end()) return fail("browser view not found: " + label);
    // Must come before the erase, which frees the record that release() reads.
    release(*it->second);
    views_.erase(it);
    return {};
}

Result<void> GtkBrowserViews::set_visible(const std::string& label, bool visible) {
    auto view = find(label);
    if (!view) return view.take_error();
    GtkWidget* widget = GTK_WIDGET(view.value()->web_view);
    if (visible) gtk_widget_show(widget);
    else gtk_widget_hide(widget);
    return {};
}

Result<void> GtkBrowserViews::set_bounds(const std::string& label, const ViewRect& rect) {
    auto view = find(label);
    if (!view) return view.take_error();
    place(*view.value(), rect);
    return {};
}

// An error is returned at once, without calling `done`, if the view does not exist. Otherwise the
// result or failure arrives later through `done`.
Result<void> GtkBrowserViews::evaluate(const std::string& label, const std::string& script, bool await_promise,
                                       EvalDone done) {
    auto found = find(label);
    if (!found) return found.take_error();
    View& view = *found.value();
    // Ownership passes to evaluation_finished(), which runs once for each script started.
    auto* evaluation = new Evaluation{std::move(done), await_promise};
    // Without waiting, a script that yields a promise is answered with the promise object itself,
    // not with what it resolves to.
    if (!await_promise) {
        webkit_web_view_evaluate_javascript(view.web_view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, view.pending, evaluation_finished, evaluation);
        return {};
    }
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // The script travels as a named argument and not as part of the function's source, so quotes
    // and line breaks in it need no escaping.
    g_variant_dict_insert(&arguments, "expression", "s", script.c_str());
    // A promise returned by the function body is awaited by WebKit before it answers.
    // WebKit does not take the floating reference: sunk and dropped here, or the script's copy stays.
    GVariant* values = g_variant_ref_sink(g_variant_dict_end(&arguments));
    // eval() yields the value of the script's last expression, which a function body would not
    // return by itself: "1 + 1" answers 2.
    webkit_web_view_call_async_javascript_function(view.web_view, "return eval(expression);", -1, values, nullptr,
                                                   nullptr, view.pending, evaluation_finished, evaluation);
    g_variant_unref(values);
    return {};
}

Result<void> GtkBrowserViews::mouse(const std::string& label, const MouseInput& input) {
    auto found = find(label);
    if (!found) return found.take_error();
    View& view = *found.value();
    GtkWidget* widget = GTK_WIDGET(view.web_view);
    KESTRINE_TRY(require_realized(widget));
    Point point = point_in(widget, input.x, input.y);
    // Buttons held from earlier calls are added to the modifiers, so a move between press and
    // release looks like a drag to the page.
    unsigned state = gdk_modifiers(input.modifiers) | view.buttons;
    GdkWindow* window = gtk_widget_get_window(widget);
    if (input.kind == MouseInput::Kind::Move) {
        GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
        place_pointer_event(event->motion, window, point);
        event->motion.state = state;
        return deliver(widget, event, pointer_device());
    }
    bool press = input.kind == MouseInput::Kind::Press;
    GdkEvent* event = gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
    place_pointer_event(event->button, window, point);
    // Button 0 stands for the primary button, which GDK numbers 1.
    event->button.button = static_cast<guint>(input.button == 0 ? 1 : input.button);
    // The state is from before this event, as GDK defines it. Pressing button 1 carries no button
    // bit, a following move carries GDK_BUTTON1_MASK, and so does the release; only then is the
    // bit cleared.
    event->button.state = state;
    unsigned mask = button_mask(static_cast<int>(event->button.button));
    view.buttons = press ? view.buttons | mask : view.buttons & ~mask;
    // Synthesised events bypass the toolkit's usual click handling at the window level, so the
    // view is given the keyboard focus explicitly.
    if (press) gtk_widget_grab_focus(widget);
    return deliver(widget, event, pointer_device());
}

Result<void> GtkBrowserViews::key(const std::string& label, const KeyInput& input) {
    auto found = find(label);
    if (!found) return found.take_error();
    GtkWidget* widget = GTK_WIDGET(found.value()->web_view);
    KESTRINE_TRY(require_realized(widget));
    guint keyval = keyval_of(input.key);
    // Checked before the focus is moved or an event is allocated, so an unknown key has no effect.
    if (keyval == GDK_KEY_VoidSymbol) return fail("unknown key: " + input.key);
    gtk_widget_grab_focus(widget);
    GdkEvent* event = gdk_event_new(input.down ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.send_event = TRUE;
    event->key.time = event_time();
    event->key.state = gdk_modifiers(input.modifiers);
    event->key.keyval = keyval;
    event->key.hardware_keycode = keycode_of(keyval);
    gunichar character = gdk_keyval_to_unicode(keyval);
    char text[8] = {};
    // Text goes along only for printable characters. A key without one, such as ArrowLeft, leaves
    // the string empty. g_unichar_to_utf8() writes at most six bytes and no terminator, which the
    // zeroed buffer supplies.
    if (character >= 0x20 && character != 0x7f) g_unichar_to_utf8(character, text);
    // Must be a GLib allocation, since freeing the event frees the string as well.
    event->key.string = g_strdup(text);
    event->key.length = static_cast<gint>(std::char_traits<char>::length(text));
    return deliver(widget, event, keyboard_device());
}

Result<void> GtkBrowserViews::insert_text(const std::string& label, const std::string& text) {
    return on_view(label, [&](WebKitWebView* web_view) {
        // Runs as an editing command instead of a series of key events, so characters that no key
        // on the layout produces can be inserted too.
        webkit_web_view_execute_editing_command_with_argument(web_view, insert_text_command, text.c_str());
    });
}

Result<void> GtkBrowserViews::select_all(const std::string& label) {
    return on_view(label, [](WebKitWebView* web_view) {
        webkit_web_view_execute_editing_command(web_view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    });
}

Result<void> GtkBrowserViews::scroll(const std::string& label, const ScrollInput& input) {
    auto found = find(label);
    if (!found) return found.take_error();
    GtkWidget* widget = GTK_WIDGET(found.value()->web_view);
    KESTRINE_TRY(require_realized(widget));
    Point point = point_in(widget, input.x, input.y);
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    place_pointer_event(event->scroll, gtk_widget_get_window(widget), point);
    event->scroll.direction = GDK_SCROLL_SMOOTH;
    // Converts pixels to scroll units: a delta of 80 becomes 2 units.
    event->scroll.delta_x = input.delta_x / pixels_per_scroll_unit;
    event->scroll.delta_y = input.delta_y / pixels_per_scroll_unit;
    return deliver(widget, event, pointer_device());
}

// Sends a snapshot of the whole navigation state each time, so the receiver can replace what it
// has without merging.
void GtkBrowserViews::navigated(View& view) {
    WebKitWebView* web_view = view.web_view;
    Json payload{{"label", view.label},
                 {"url", text_of(webkit_web_view_get_uri(web_view))},
                 {"title", text_of(webkit_web_view_get_title(web_view))},
                 {"loading", bool(webkit_web_view_is_loading(web_view))},
                 {"canGoBack", bool(webkit_web_view_can_go_back(web_view))},
                 {"canGoForward", bool(webkit_web_view_can_go_forward(web_view))}};
    app_.emit_to("main", browser_view_navigated_event, payload);
}

void GtkBrowserViews::on_load_changed(WebKitWebView*, WebKitLoadEvent event, void* data) {
    // At commit the view's address has become that of the new page, and at the end its loading
    // state settles; the start and redirects are not reported.
    if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
    auto* view = static_cast<View*>(data);
    view->owner->navigated(*view);
}

void GtkBrowserViews::on_title_changed(WebKitWebView*, GParamSpec*, void* data) {
    auto* view = static_cast<View*>(data);
    // The title may become known after the commit, or change later by script, so it triggers a
    // report of its own.
    view->owner->navigated(*view);
}

// A page that asks for a new window gets the address in its own view instead.
GtkWidget* GtkBrowserViews::on_create(WebKitWebView* web_view, WebKitNavigationAction* action, void*) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && *uri) webkit_web_view_load_uri(web_view, uri);
    // Null tells WebKit that no new view was made.
    return nullptr;
}

// Attachments and what the view cannot show are saved as downloads.
gboolean GtkBrowserViews::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, void*) {
    // FALSE leaves the decision to WebKit's default handling; only responses are examined here,
    // not navigations or new windows.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    // The headers may be missing, for instance when the response did not come over HTTP; it is
    // then judged by its type alone.
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    // Compares just the first ten characters, ignoring case, so that a value with parameters such
    // as Attachment; filename="a.pdf" matches too.
    bool attachment = disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
    if (!attachment && webkit_response_policy_decision_is_mime_type_supported(response_decision)) return FALSE;
    webkit_policy_decision_download(decision);
    return TRUE;
}

void GtkBrowserViews::on_download_started(WebKitWebContext*, WebKitDownload* download, void* self) {
    static_cast<GtkBrowserViews*>(self)->download_started(download);
}

void GtkBrowserViews::download_started(WebKitDownload* download) {
    auto* record = new DownloadRecord{&app_, download_dir_, "", "", false};
    WebKitWebView* source = webkit_download_get_web_view(download);
    // A download that belongs to none of the views keeps an empty label.
    for (auto& [label, view] : views_)
        if (view->web_view == source) record->label = label;
    // Ties the record's lifetime to the download object, so the three handlers below can use it
    // for as long as the download can emit signals, even after its view has been closed.
    g_object_set_data_full(G_OBJECT(download), "kestrine-download", record,
                           [](void* data) { delete static_cast<DownloadRecord*>(data); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), record);
    g_signal_connect(download, "failed", G_CALLBACK(download_failed), record);
    g_signal_connect(download, "finished", G_CALLBACK(download_finished), record);
}

}  // namespace kestrine::gtk
