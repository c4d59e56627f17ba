/*
 * Carries out a small set of CDP methods on a native view instead of over a debugging connection.
 * perform_cdp looks the method up in a table; the handler reads its parameters, calls the view and
 * passes an answer or error to done. Input methods answer an empty object once the view accepts
 * the step, while script evaluation answers from a completion. Missing or wrongly typed numbers
 * and texts fall back to a default, so handlers test only the ones they cannot do without.
 */
#include "commands/browser_view/cdp.hpp"

#include <algorithm>
#include <map>

namespace kestrine {

namespace {

using Method = void (*)(BrowserViews&, const std::string&, const Json&, CdpDone&);

// Text is not converted: a missing x and an x given as "5" both yield the fallback.
double number(const Json& params, const char* key, double fallback = 0) {
    auto it = params.find(key);
    return it != params.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string text(const Json& params, const char* key) {
    auto it = params.find(key);
    return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Negative values become 0, since converting a negative double to unsigned is undefined.
unsigned modifiers(const Json& params) { return static_cast<unsigned>(std::max(0.0, number(params, "modifiers"))); }

// An input step's outcome as the method's answer.
void answer(CdpDone& done, Result<void> step) {
    if (!step) return done(step.take_error());
    done(Json::object());
}

void evaluate(BrowserViews& views, const std::string& label, const Json& params, CdpDone& done) {
    auto expression = params.find("expression");
    if (expression == params.end() || !expression->is_string()) return done(fail("expression must be a text"));
    bool await_promise = params.value("awaitPromise", false);
    auto started = views.evaluate(label, expression->get<std::string>(), await_promise, [done](Result<Json> value) {
        if (value) return done(Json{{"result", std::move(value).value()}});
        // A script failure is still a successful CDP answer: the error text goes into
        // exceptionDetails and the result is undefined. The zero line and column are fixed values,
        // not positions.
        done(Json{{"result", {{"type", "undefined"}}},
                  {"exceptionDetails", {{"text", value.error()}, {"lineNumber", 0}, {"columnNumber", 0}}}});
    });
    // Reached when the view refuses to start the script; this is a method error, unlike a script
    // failure.
    if (!started) done(started.take_error());
}

void navigate(BrowserViews& views, const std::string& label, const Json& params, CdpDone& done) {
    std::string url = text(params, "url");
    if (url.empty()) return done(fail("url must be a non-empty text"));
    auto step = views.navigate(label, url);
    if (!step) return done(step.take_error());
    done(Json{{"frameId", label}});
}

void reload(BrowserViews& views, const std::string& label, const Json&, CdpDone& done) {
    answer(done, views.reload(label));
}

Result<int> button_of(const Json& params) {
    // An absent button reads as an empty text and so maps to 0, no button, which suits plain
    // moves.
    static const std::map<std::string, int> buttons{{"", 0}, {"none", 0}, {"left", 1}, {"middle", 2}, {"right", 3}};
    auto it = buttons.find(text(params, "button"));
    if (it == buttons.end()) return fail("unknown mouse button: " + text(params, "button"));
    return it->second;
}

void mouse_event(BrowserViews& views, const std::string& label, const Json& params, CdpDone& done) {
    std::string type = text(params, "type");
    double x = number(params, "x");
    double y = number(params, "y");
    if (type == "mouseWheel")
        return answer(done, views.scroll(label, {x, y, number(params, "deltaX"), number(params, "deltaY")}));
    static const std::map<std::string, MouseInput::Kind> kinds{{"mousePressed", MouseInput::Kind::Press},
                                                                {"mouseReleased", MouseInput::Kind::Release},
                                                                {"mouseMoved", MouseInput::Kind::Move}};
    auto kind = kinds.find(type);
    if (kind == kinds.end()) return done(fail("unknown mouse event type: " + type));
    auto button = button_of(params);
    if (!button) return done(button.take_error());
    // An absent count is one click; 0 is raised to 1 and 5 is lowered to 3.
    int clicks = static_cast<int>(std::clamp(number(params, "clickCount", 1), 1.0, 3.0));
    answer(done, views.mouse(label, {kind->second, x, y, button.value(), clicks, modifiers(params)}));
}

// Ctrl or Meta with "a" selects everything through the editing command, as the keystroke
// would do in the page's own key handling on every platform.
bool is_select_all(const std::string& key, unsigned mods) {
    return (key == "a" || key == "A") && (mods & (modifier_ctrl | modifier_meta)) != 0;
}

void key_event(BrowserViews& views, const std::string& label, const Json& params, CdpDone& done) {
    std::string type = text(params, "type");
    std::string key = text(params, "key");
    std::string typed = text(params, "text");
    unsigned mods = modifiers(params);
    // A char event only inserts text; with an empty text it succeeds without touching the view.
    if (type == "char") return answer(done, typed.empty() ? Result<void>() : views.insert_text(label, typed));
    if (type != "keyDown" && type != "rawKeyDown" && type != "keyUp")
        return done(fail("unknown key event type: " + type));
    bool down = type != "keyUp";
    // The selection happens on the press; the matching release succeeds without an action.
    if (is_select_all(key, mods)) return answer(done, down ? views.select_all(label) : Result<void>());
    // A key event may carry only its text: an empty key with the text "b" is sent as key "b".
    if (key.empty()) key = typed;
    if (key.empty()) return done(fail("key or text is required"));
    answer(done, views.key(label, {down, key, mods}));
}

void insert_text(BrowserViews& views, const std::string& label, const Json& params, CdpDone& done) {
    answer(done, views.insert_text(label, text(params, "text")));
}

Result<void> press_move_release(BrowserViews& views, const std::string& label, const Json& params) {
    double from_x = number(params, "fromX"), from_y = number(params, "fromY");
    double to_x = number(params, "toX"), to_y = number(params, "toY");
    // Ten moves by default, and at least one so the pointer reaches the target before the release.
    int steps = static_cast<int>(std::clamp(number(params, "steps", 10), 1.0, 100.0));
    // The unpressed move places the pointer at the start before the button goes down.
    KESTRINE_TRY(views.mouse(label, {MouseInput::Kind::Move, from_x, from_y, 0, 1, 0}));
    KESTRINE_TRY(views.mouse(label, {MouseInput::Kind::Press, from_x, from_y, 1, 1, 0}));
    for (int step = 1; step <= steps; ++step) {
        // Counting from 1 leaves out the start, already visited, and ends on the target: going
        // from x 0 to 100 in 4 steps gives 25, 50, 75 and 100.
        double part = static_cast<double>(step) / steps;
        KESTRINE_TRY(views.mouse(label, {MouseInput::Kind::Move, from_x + (to_x - from_x) * part,
                                         from_y + (to_y - from_y) * part, 1, 1, 0}));
    }
    return views.mouse(label, {MouseInput::Kind::Release, to_x, to_y, 1, 1, 0});
}

void drag(BrowserViews& views, const std::string& label, const Json& params, CdpDone& done) {
    answer(done, press_move_release(views, label, params));
}

void hover(BrowserViews& views, const std::string& label, const Json& params, CdpDone& done) {
    // Button 0 makes this a plain move, unlike the drag moves that carry button 1.
    MouseInput move{MouseInput::Kind::Move, number(params, "x"), number(params, "y"), 0, 1, 0};
    answer(done, views.mouse(label, move));
}

void scroll(BrowserViews& views, const std::string& label, const Json& params, CdpDone& done) {
    ScrollInput input{number(params, "x"), number(params, "y"), number(params, "deltaX"), number(params, "deltaY")};
    answer(done, views.scroll(label, input));
}

const std::map<std::string, Method, std::less<>>& methods() {
    static const std::map<std::string, Method, std::less<>> table{
        {"Runtime.evaluate", evaluate},
        {"Page.navigate", navigate},
        {"Page.reload", reload},
        {"Input.dispatchMouseEvent", mouse_event},
        {"Input.dispatchKeyEvent", key_event},
        {"Input.insertText", insert_text},
        {"Input.drag", drag},
        {"Input.hover", hover},
        {"Input.scroll", scroll},
    };
    return table;
}

}  // namespace

void perform_cdp(BrowserViews& views, const std::string& label, const std::string& method, const Json& params,
                 CdpDone done) {
    auto it = methods().find(method);
    // Names match exactly, including case; an unknown one is answered with an error and never
    // reaches the view.
    if (it == methods().end()) return done(fail("unsupported method: " + method));
    it->second(views, label, params, done);
}

}  // namespace kestrine
