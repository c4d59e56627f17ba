/*
 * Turns page calls into operations on native browser views held by the backend. A typical command
 * checks its own arguments, then with_label reads the view's label, with_views finds the backend's
 * views in the application state, and the step answers through the reply. Setting the download
 * folder instead does its disk work on a worker and posts the step to the UI thread through
 * on_views. Answers may come after the command body has returned, because CDP results arrive in
 * completions.
 */
#include "commands/browser_view/browser_view_commands.hpp"

#include <filesystem>
#include <system_error>

#include "core/command_args.hpp"
#include "commands/browser_view/cdp.hpp"

namespace kestrine {

namespace {

// A task dropped unrun (the UI loop has ended) answers that; a task that ran answers itself,
// perhaps later from a completion.
struct ViewReply {
    Reply reply;
    bool ran = false;
    ~ViewReply() {
        if (!ran) reply.reject("the window's event loop is no longer running");
    }
};

using ViewStep = std::function<void(BrowserViews&, const Reply&)>;

// On the UI thread: runs `step` against the backend's views; the step answers the call.
void with_views(Application& app, const Reply& reply, const ViewStep& step) {
    auto* host = app.state().get<BrowserViewHost>();
    if (!host || !host->views) return reply.reject("browser views are not available");
    step(*host->views, reply);
}

// From a worker: posts `step` to the UI thread.
void on_views(Application& app, const CommandCall& call, ViewStep step) {
    // Shared so that all copies of the posted task hold one reply; the destructor then runs once,
    // when the last copy is gone.
    auto answer = std::make_shared<ViewReply>();
    answer->reply = call.reply;
    app.post_to_ui([&app, step = std::move(step), answer] {
        // Set before the step, because a step may return with its answer still pending and the
        // destructor must not reject the call then.
        answer->ran = true;
        with_views(app, answer->reply, step);
    });
}

void answer_null(const Reply& reply, Result<void> step) {
    if (step) reply.resolve(nullptr);
    else reply.reject(step.error());
}

Result<double> arg_number(const CommandCall& call, const std::string& key) {
    auto it = call.args.find(key);
    // A number given as text, such as "12", is refused rather than converted.
    if (it == call.args.end() || !it->is_number()) return fail("invalid args `" + key + "`: expected a number");
    return it->get<double>();
}

Result<ViewRect> arg_rect(const CommandCall& call) {
    ViewRect rect;
    const std::pair<const char*, double*> fields[] = {
        {"x", &rect.x}, {"y", &rect.y}, {"width", &rect.width}, {"height", &rect.height}};
    for (auto [key, field] : fields) {
        auto value = arg_number(call, key);
        if (!value) return value.take_error();
        *field = value.value();
    }
    if (rect.width < 0 || rect.height < 0) return fail("width and height must not be negative");
    return rect;
}

// A body that names its view and does one step with it. These run on the UI thread, where
// WebKit lives, so a step answers at once or from WebKit's own completion.
template <class Step>
void with_label(Application& app, CommandCall& call, Step step) {
    auto label = arg_text(call, "label");
    if (!label) return call.reply.reject(label.error());
    // References suffice because with_views calls the step before it returns. A step that answers
    // later must copy what its completion needs.
    with_views(app, call.reply, [&label, &step](BrowserViews& views, const Reply& reply) {
        step(views, label.value(), reply);
    });
}

void browser_view_create(Application& app, CommandCall& call) {
    // Arguments are checked in the order url, rectangle, label, so the first wrong one decides the
    // error text and no view is touched.
    auto url = arg_text(call, "url");
    if (!url) return call.reply.reject(url.error());
    auto rect = arg_rect(call);
    if (!rect) return call.reply.reject(rect.error());
    with_label(app, call, [url = url.value(), rect = rect.value()](BrowserViews& views, const std::string& label,
                                                                     const Reply& reply) {
        auto created = views.create(label, url, rect);
        if (!created) return reply.reject(created.error());
        reply.resolve(Json{{"created", created.value()}, {"url", url}});
    });
}

void browser_view_navigate(Application& app, CommandCall& call) {
    auto url = arg_text(call, "url");
    if (!url) return call.reply.reject(url.error());
    with_label(app, call, [url = url.value()](BrowserViews& views, const std::string& label, const Reply& reply) {
        answer_null(reply, views.navigate(label, url));
    });
}

// The view method is a template argument, so each instantiation is a plain function with the
// signature the table needs. It serves methods that take only the label: close, back, forward and
// reload.
template <Result<void> (BrowserViews::*Step)(const std::string&)>
void simple_step(Application& app, CommandCall& call) {
    with_label(app, call, [](BrowserViews& views, const std::string& label, const Reply& reply) {
        answer_null(reply, (views.*Step)(label));
    });
}

void browser_view_set_visible(Application& app, CommandCall& call) {
    auto visible = arg_bool(call, "visible");
    if (!visible) return call.reply.reject(visible.error());
    with_label(app, call, [on = visible.value()](BrowserViews& views, const std::string& label, const Reply& reply) {
        answer_null(reply, views.set_visible(label, on));
    });
}

void browser_view_set_bounds(Application& app, CommandCall& call) {
    auto rect = arg_rect(call);
    if (!rect) return call.reply.reject(rect.error());
    with_label(app, call, [rect = rect.value()](BrowserViews& views, const std::string& label, const Reply& reply) {
        answer_null(reply, views.set_bounds(label, rect));
    });
}

// Fire and forget: the script's result and failures stay in the page.
void browser_view_eval(Application& app, CommandCall& call) {
    auto js = arg_text(call, "js");
    if (!js) return call.reply.reject(js.error());
    with_label(app, call, [js = js.value()](BrowserViews& views, const std::string& label, const Reply& reply) {
        // The empty completion drops the script's result. Null is answered once evaluate returns
        // without an error, so a resolved call does not mean the script succeeded.
        answer_null(reply, views.evaluate(label, js, false, [](Result<Json>) {}));
    });
}

// The parameters come as JSON text inside a string argument. Absent or empty text means an empty
// object; an array, a number or broken JSON is refused.
Result<Json> cdp_params(const CommandCall& call) {
    auto text = arg_optional_text(call, "params");
    if (!text) return text.take_error();
    if (!text.value() || text.value()->empty()) return Json::object();
    auto params = parse_json(*text.value());
    // Excessive nesting keeps its own error text; other parse errors share the general message
    // below.
    if (!params && params.error() == json_too_deep_text()) return params.take_error();
    if (!params || !params.value().is_object()) return fail("params must hold a JSON object");
    return params;
}

void browser_view_cdp(Application& app, CommandCall& call) {
    auto method = arg_text(call, "method");
    if (!method) return call.reply.reject(method.error());
    auto params = cdp_params(call);
    if (!params) return call.reply.reject(params.error());
    auto session = arg_optional_text(call, "session");
    if (!session) return call.reply.reject(session.error());
    if (session.value() && !session.value()->empty())
        return call.reply.reject("CDP sessions are not supported by native browser views");
    with_label(app, call, [method = method.value(), params = params.value()](
                              BrowserViews& views, const std::string& label, const Reply& reply) {
        // The reply is copied into the completion, which may run after this function and its
        // arguments are gone.
        perform_cdp(views, label, method, params, [reply](Result<Json> result) {
            // The result goes back as JSON text: an empty result object reaches the page as the
            // two-character text {}, not as an object.
            if (result) reply.resolve(result.value().dump());
            else reply.reject(result.error());
        });
    });
}

// Native views expose no frame tree: the report is always empty.
Result<Json> browser_view_frames(Application&, const CommandCall& call) {
    auto label = arg_text(call, "label");
    // The label must be present, though no lookup of the view follows: an unknown label gets the
    // same empty report.
    if (!label) return label.take_error();
    return Json{{"frames", Json::array()}, {"contexts", Json::array()}};
}

void browser_view_set_download_dir(Application& app, CommandCall& call) {
    auto path = arg_system_text(call, "path");
    if (!path) return call.reply.reject(path.error());
    std::filesystem::path dir(path.value());
    if (!dir.is_absolute()) return call.reply.reject("the download folder must be an absolute path");
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // The folder test covers the case where creation reports no error yet the path is no folder,
    // and only then is the fixed text used.
    if (error || !std::filesystem::is_directory(dir))
        return call.reply.reject("cannot create the download folder: " +
                                 (error ? error.message() : std::string("not a folder")));
    on_views(app, call, [dir](BrowserViews& views, const Reply& reply) {
        views.set_download_dir(dir);
        reply.resolve(dir.string());
    });
}

}  // namespace

std::vector<CommandSpec> browser_view_commands() {
    // The third field holds a body whose returned value is the answer; the fourth holds one that
    // answers through the reply itself. Blocking keeps the folder creation off the UI thread.
    return {
        {"browser_view_set_download_dir", CommandThread::Blocking, nullptr, browser_view_set_download_dir},
        {"browser_view_close", CommandThread::Ui, nullptr, simple_step<&BrowserViews::close>},
        {"browser_view_forward", CommandThread::Ui, nullptr, simple_step<&BrowserViews::forward>},
        {"browser_view_back", CommandThread::Ui, nullptr, simple_step<&BrowserViews::back>},
        {"browser_view_frames", CommandThread::Ui, browser_view_frames},
        {"browser_view_cdp", CommandThread::Ui, nullptr, browser_view_cdp},
        {"browser_view_eval", CommandThread::Ui, nullptr, browser_view_eval},
        {"browser_view_reload", CommandThread::Ui, nullptr, simple_step<&BrowserViews::reload>},
        {"browser_view_navigate", CommandThread::Ui, nullptr, browser_view_navigate},
        {"browser_view_set_visible", CommandThread::Ui, nullptr, browser_view_set_visible},
        {"browser_view_set_bounds", CommandThread::Ui, nullptr, browser_view_set_bounds},
        {"browser_view_create", CommandThread::Ui, nullptr, browser_view_create},
    };
}

}  // namespace kestrine
