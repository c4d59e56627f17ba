/*
 * Keeps browser views as records in a map under their labels and tells the main window of address
 * changes by event. Commands fetch a record through find, change it, and end in navigated when the
 * address changes or is reloaded. A label must be created before the other commands accept it, and
 * close drops its record with the history.
 */
#include "platform/headless/headless_browser_views.hpp"

#include "platform/application.hpp"

namespace kestrine::headless {

Result<HeadlessBrowserViews::View*> HeadlessBrowserViews::find(const std::string& label) {
    auto it = views_.find(label);
    if (it == views_.end()) return fail("browser view not found: " + label);
    // Points into a std::map node, so adding or closing other views leaves it valid until this one
    // is closed.
    return &it->second;
}

void HeadlessBrowserViews::navigated(const std::string& label, const View& view) {
    // Needs a non-empty history with current inside it. With three addresses and current at 1,
    // both directions are open.
    Json payload{{"label", label},
                 {"url", view.history[view.current]},
                 {"title", ""},
                 {"loading", false},
                 {"canGoBack", view.current > 0},
                 {"canGoForward", view.current + 1 < view.history.size()}};
    app_.emit_to("main", browser_view_navigated_event, payload);
}

Result<bool> HeadlessBrowserViews::create(const std::string& label, const std::string& url, const ViewRect& rect) {
    // A label in use keeps its address and history: only place and visibility change, no event
    // goes out, and the result is false.
    if (auto it = views_.find(label); it != views_.end()) {
        it->second.rect = rect;
        it->second.visible = true;
        return false;
    }
    View& view = views_[label];
    view.rect = rect;
    view.history = {url};
    navigated(label, view);
    return true;
}

Result<void> HeadlessBrowserViews::navigate(const std::string& label, const std::string& url) {
    auto view = find(label);
    if (!view) return view.take_error();
    auto& history = view.value()->history;
    // Drops the entries ahead of the current one: with three addresses and current at 0, one
    // stays, the new one follows and current becomes 1.
    history.resize(view.value()->current + 1);
    history.push_back(url);
    view.value()->current = history.size() - 1;
    navigated(label, *view.value());
    return {};
}

Result<void> HeadlessBrowserViews::back(const std::string& label) {
    auto view = find(label);
    if (!view) return view.take_error();
    // At the oldest entry this succeeds without an event; the unsigned index would wrap below 0.
    if (view.value()->current == 0) return {};
    --view.value()->current;
    navigated(label, *view.value());
    return {};
}

Result<void> HeadlessBrowserViews::forward(const std::string& label) {
    auto view = find(label);
    if (!view) return view.take_error();
    if (view.value()->current + 1 >= view.value()->history.size()) return {};
    ++view.value()->current;
    navigated(label, *view.value());
    return {};
}

Result<void> HeadlessBrowserViews::reload(const std::string& label) {
    auto view = find(label);
    if (!view) return view.take_error();
    navigated(label, *view.value());
    return {};
}

Result<void> HeadlessBrowserViews::close(const std::string& label) {
    if (views_.erase(label) == 0) return fail("browser view not found: " + label);
    return {};
}

Result<void> HeadlessBrowserViews::set_visible(const std::string& label, bool visible) {
    auto view = find(label);
    if (!view) return view.take_error();
    view.value()->visible = visible;
    return {};
}

Result<void> HeadlessBrowserViews::set_bounds(const std::string& label, const ViewRect& rect) {
    auto view = find(label);
    if (!view) return view.take_error();
    view.value()->rect = rect;
    return {};
}

Result<void> HeadlessBrowserViews::no_page(const std::string& label) {
    // An unknown label is reported first, before the refusal that holds for known views.
    auto view = find(label);
    if (!view) return view.take_error();
    return fail("the headless backend loads no page into browser views");
}

// The callback is not called; the failure reaches the caller through the result.
Result<void> HeadlessBrowserViews::evaluate(const std::string& label, const std::string&, bool, EvalDone) {
    return no_page(label);
}
Result<void> HeadlessBrowserViews::mouse(const std::string& label, const MouseInput&) { return no_page(label); }
Result<void> HeadlessBrowserViews::key(const std::string& label, const KeyInput&) { return no_page(label); }
Result<void> HeadlessBrowserViews::insert_text(const std::string& label, const std::string&) { return no_page(label); }
Result<void> HeadlessBrowserViews::select_all(const std::string& label) { return no_page(label); }
Result<void> HeadlessBrowserViews::scroll(const std::string& label, const ScrollInput&) { return no_page(label); }

}  // namespace kestrine::headless
