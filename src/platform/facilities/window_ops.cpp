/*
 * Fills the facility table with the operations a page can call on windows: actions, queries,
 * listing and creation. Small factories wrap a window method or function into an operation that
 * finds its target window, runs, and answers with JSON or an error. The target is looked up anew
 * on each call, so no operation holds on to a window between calls. Creation first reads and
 * checks all options, then refuses a label already in use, and only then asks the application for
 * the window.
 */
#include <algorithm>
#include <cctype>

#include "platform/facilities/facility_ops.hpp"
#include "platform/facilities/op_args.hpp"

namespace kestrine {

namespace {

// `args.label` when given, else the calling window.
Result<Window*> target_window(Application& app, const CommandCall& call) {
    // A label that cannot be read ends the call here; falling back to the calling window would act
    // on a window the page did not mean.
    ArgReader args(call);
    auto label = args.optional_string("label");
    if (args.failed()) return args.take_error();
    // With no label, a call from window "main" acts on "main" itself; with label "canvas" it acts
    // on that window, or fails if there is none.
    Window* window = app.window(label.value_or(call.origin.window_label));
    if (!window) return fail("window not found");
    return window;
}

using WindowAction = std::function<Result<void>(Window&, ArgReader&)>;

// Builds an operation from an action that may read arguments and may fail. The window is resolved
// first, so an unknown label is reported before any mistake in the action's own arguments. Success
// is answered with an empty Json value. No line may use the window after the action has run,
// because closing goes through here too.
FacilityOp window_action(WindowAction action) {
    return answer_now([action = std::move(action)](Application& app, const CommandCall& call) -> Result<Json> {
        auto window = KESTRINE_TRY(target_window(app, call));
        ArgReader args(call);
        KESTRINE_TRY(action(*window, args));
        return Json();
    });
}

// Adapts a Window method without parameters; the argument reader is ignored, so apart from the
// label no argument is looked at.
FacilityOp plain_action(Result<void> (Window::*method)()) {
    return window_action([method](Window& window, ArgReader&) { return (window.*method)(); });
}

// Unlike window_action, the query sees a const window and has no way to report an error: once the
// window is found, its value is the answer.
FacilityOp window_query(std::function<Json(const Window&)> query) {
    return answer_now([query = std::move(query)](Application& app, const CommandCall& call) -> Result<Json> {
        auto window = KESTRINE_TRY(target_window(app, call));
        return query(*window);
    });
}

// The reader collects errors instead of returning them, so failed() has to be asked before the
// title is used.
Result<void> set_title(Window& window, ArgReader& args) {
    auto title = args.string("title");
    if (args.failed()) return args.take_error();
    return window.set_title(title);
}

Result<void> set_size(Window& window, ArgReader& args) {
    double width = args.number("width");
    double height = args.number("height");
    // The range checks run only while no error is recorded, so a value that could not be read is
    // not also judged by its range. Zero is refused along with negative sizes: width 0 fails, 0.5
    // passes.
    if (!args.failed() && width <= 0) args.invalid("width", "a positive number");
    if (!args.failed() && height <= 0) args.invalid("height", "a positive number");
    if (args.failed()) return args.take_error();
    return window.set_size(width, height);
}

// `value`: "critical" or "informational" asks for attention, null withdraws the request.
Result<void> request_user_attention(Window& window, ArgReader& args) {
    // A missing kind skips the spelling check below and counts as the request to withdraw.
    auto kind = args.optional_string("value");
    if (kind && *kind != "critical" && *kind != "informational")
        args.invalid("value", "\"critical\", \"informational\" or null");
    if (args.failed()) return args.take_error();
    // Both kinds reach the window as the same true; the difference between them is checked but not
    // passed on.
    return window.request_attention(kind.has_value());
}

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// can hold for non-ASCII bytes.
bool is_label_char(unsigned char c) { return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_'; }

// The empty label needs its own test, since all_of is true for an empty range.
bool is_valid_label(const std::string& label) {
    return !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return is_label_char(static_cast<unsigned char>(c));
    });
}

// Windows show application pages only: "/canvas.html" or "canvas.html", with
// an optional query; anything with a scheme or a host is refused.
Result<std::string> application_page(const std::string& url) {
    // Either search may give npos, the largest value, so std::min below still picks whichever
    // delimiter comes first.
    auto end_of_path = url.find_first_of("?#");
    auto colon = url.find(':');
    bool has_scheme = colon != std::string::npos && colon < std::min(url.find('/'), end_of_path);
    // The cast keeps UTF-8 bytes from 0x80 up out of the control range, where a signed char would
    // put them as negative numbers. Backslashes are refused because URL parsers may treat them as
    // slashes.
    bool unsafe = std::any_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\';
    });
    // A leading "//" has no scheme but would name a host, so it needs its own test.
    if (url.empty() || has_scheme || unsafe || url.rfind("//", 0) == 0)
        return fail("only application pages may be opened in a window");
    // Both spellings end up in one form: "canvas.html" becomes "/canvas.html".
    return url.front() == '/' ? url : "/" + url;
}

// `preventOverflow`: true (no margin) or {width, height}, the margins to keep from the work area's edges.
void read_overflow_margins(ArgReader& options, WindowOptions& window) {
    // Read as raw JSON because the accepted types differ. False and null leave the margins as
    // WindowOptions set them, which is different from true, which sets both to 0.
    Json overflow = options.value("preventOverflow");
    if (overflow.is_boolean()) {
        if (overflow.get<bool>()) window.overflow_margin_x = window.overflow_margin_y = 0;
    } else if (overflow.is_object()) {
        // A side left out counts as 0: {"width": 20} gives margins 20 and 0. Errors of this nested
        // reader are recorded again on `options`, the reader the caller checks; otherwise they
        // would be lost with `margins`.
        ArgReader margins = options.nested("preventOverflow");
        window.overflow_margin_x = margins.optional_number("width").value_or(0);
        window.overflow_margin_y = margins.optional_number("height").value_or(0);
        if (margins.failed()) options.invalid("preventOverflow", "true or {width, height} numbers");
    } else if (!overflow.is_null()) {
        options.invalid("preventOverflow", "true or {width, height} numbers");
    }
}

// Reads everything before judging anything, then returns one error. Fields that are left out keep
// the defaults of WindowOptions, or the fallback given on their line.
Result<WindowOptions> read_window_options(const CommandCall& call) {
    ArgReader args(call);
    ArgReader options = args.nested("options");
    args.require("options");
    WindowOptions window;
    window.label = options.string("label");
    auto url = options.optional_string("url").value_or("/index.html");
    window.title = options.optional_string("title").value_or("");
    window.width = options.optional_number("width").value_or(window.width);
    window.height = options.optional_number("height").value_or(window.height);
    window.visible = options.flag("visible", window.visible);
    window.resizable = options.flag("resizable", window.resizable);
    window.decorations = options.flag("decorations", window.decorations);
    window.center = options.flag("center", window.center);
    window.focus = options.flag("focus", window.focus);
    window.x = options.optional_number("x");
    window.y = options.optional_number("y");
    window.min_width = options.optional_number("minWidth").value_or(0);
    window.min_height = options.optional_number("minHeight").value_or(0);
    read_overflow_margins(options, window);
    // The label and size rules are tested only if reading went well, so an earlier error is not
    // followed by a second one about the same input.
    if (!options.failed() && !is_valid_label(window.label))
        options.invalid("label", "letters, digits, '-', '/', ':' and '_' only");
    // One message covers both sizes, and width is named first: width 0 with height -5 reports
    // "width".
    if (!options.failed() && (window.width <= 0 || window.height <= 0))
        options.invalid(window.width <= 0 ? "width" : "height", "a positive number");
    // The outer reader goes first: when `options` itself is missing, that is the error to report,
    // not the fields that could not be found in it.
    if (args.failed()) return args.take_error();
    if (options.failed()) return options.take_error();
    auto page = KESTRINE_TRY(application_page(url));
    window.page = std::move(page);
    return window;
}

FacilityOp create_window() {
    return answer_now([](Application& app, const CommandCall& call) -> Result<Json> {
        auto options = KESTRINE_TRY(read_window_options(call));
        // Labels are how later calls address a window, so a second window under a taken label is
        // refused before anything is created.
        if (app.window(options.label))
            return fail("a window with label " + options.label + " already exists");
        KESTRINE_TRY(app.create_window(options));
        return Json();
    });
}

// Ignores the call: the list covers the whole application, whichever window asks.
FacilityOp window_labels() {
    return answer_now([](Application& app, const CommandCall&) -> Result<Json> { return Json(app.window_labels()); });
}

}  // namespace

void add_window_ops(FacilityTable& table) {
    table["window.show"] = plain_action(&Window::show);
    table["window.hide"] = plain_action(&Window::hide);
    table["window.minimize"] = plain_action(&Window::minimize);
    table["window.maximize"] = plain_action(&Window::maximize);
    table["window.unmaximize"] = plain_action(&Window::unmaximize);
    table["window.internal_toggle_maximize"] = plain_action(&Window::toggle_maximize);
    table["window.set_focus"] = plain_action(&Window::set_focus);
    table["window.start_dragging"] = plain_action(&Window::start_dragging);
    // The window may be gone once close returns: nothing touches it afterwards.
    table["window.close"] = plain_action(&Window::close);
    table["window.set_title"] = window_action(set_title);
    table["window.set_size"] = window_action(set_size);
    table["window.request_user_attention"] = window_action(request_user_attention);

    table["window.title"] = window_query([](const Window& w) { return Json(w.title()); });
    table["window.is_maximized"] = window_query([](const Window& w) { return Json(w.state().maximized); });
    table["window.is_minimized"] = window_query([](const Window& w) { return Json(w.state().minimized); });
    table["window.is_visible"] = window_query([](const Window& w) { return Json(w.state().visible); });
    table["window.is_focused"] = window_query([](const Window& w) { return Json(w.state().focused); });
    table["window.inner_size"] = window_query([](const Window& w) { return w.inner_size(); });
    // Windows report no frame size; the page fills the window under its overlay
    // title bar, so the inner size stands for the outer one (in physical pixels).
    table["window.outer_size"] = window_query([](const Window& w) {
        // Each side is scaled on its own: an inner size of 800 by 600 at scale factor 1.5 is
        // answered as 1200 by 900.
        Json size = w.inner_size();
        return Json{{"width", size["width"].get<double>() * w.scale_factor()},
                    {"height", size["height"].get<double>() * w.scale_factor()}};
    });
    table["window.outer_position"] = window_query([](const Window& w) { return w.outer_position(); });
    table["window.current_monitor"] = window_query([](const Window& w) { return w.current_monitor(); });
    table["window.scale_factor"] = window_query([](const Window& w) { return Json(w.scale_factor()); });

    // The window and webview names share the same factories, so a change to listing or creation
    // shows under both.
    table["window.get_all_windows"] = window_labels();
    table["window.create"] = create_window();
    table["webview.get_all_webviews"] = window_labels();
    table["webview.create_webview_window"] = create_window();
}

}  // namespace kestrine
