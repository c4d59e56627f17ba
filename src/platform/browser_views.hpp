#pragma once
// Native browser views placed over the main window, addressed by label. A
// view shows outside pages: it has no command channel to the host and never
// opens a window of its own.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/json.hpp"
#include "platform/result.hpp"

namespace kestrine {

// Logical pixels, relative to the main window's content.
struct ViewRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Bits of `modifiers`, as the DevTools protocol numbers them.
inline constexpr unsigned modifier_alt = 1;
inline constexpr unsigned modifier_ctrl = 2;
inline constexpr unsigned modifier_meta = 4;
inline constexpr unsigned modifier_shift = 8;

// Coordinates are CSS pixels of the page; the backend scales them by the view's zoom level.
struct MouseInput {
    enum class Kind { Press, Release, Move };
    Kind kind = Kind::Move;
    double x = 0;
    double y = 0;
    int button = 0;  // 0 none, 1 left, 2 middle, 3 right
    int click_count = 1;
    unsigned modifiers = 0;
};

struct KeyInput {
    bool down = true;
    std::string key;  // a DOM key name ("Enter", "a")
    unsigned modifiers = 0;
};

struct ScrollInput {
    double x = 0;
    double y = 0;
    double delta_x = 0;
    double delta_y = 0;
};

// A script's result described as the DevTools protocol does, {type, value} (no value for
// undefined, functions and symbols), or the text of what it threw.
using EvalDone = std::function<void(Result<Json>)>;

// Every call runs on the user-interface thread.
class BrowserViews {
public:
    virtual ~BrowserViews() = default;

    // True when a view was made; an existing label is moved, resized and shown instead.
    virtual Result<bool> create(const std::string& label, const std::string& url, const ViewRect& rect) = 0;
    virtual Result<void> navigate(const std::string& label, const std::string& url) = 0;
    virtual Result<void> back(const std::string& label) = 0;
    virtual Result<void> forward(const std::string& label) = 0;
    virtual Result<void> reload(const std::string& label) = 0;
    virtual Result<void> close(const std::string& label) = 0;
    virtual Result<void> set_visible(const std::string& label, bool visible) = 0;
    virtual Result<void> set_bounds(const std::string& label, const ViewRect& rect) = 0;
    // Runs `script` in the page; `await_promise` waits for a promise it yields. `done`
    // runs once, on the UI thread, unless the call itself fails.
    virtual Result<void> evaluate(const std::string& label, const std::string& script, bool await_promise,
                                  EvalDone done) = 0;
    virtual Result<void> mouse(const std::string& label, const MouseInput& input) = 0;
    virtual Result<void> key(const std::string& label, const KeyInput& input) = 0;
    virtual Result<void> insert_text(const std::string& label, const std::string& text) = 0;
    virtual Result<void> select_all(const std::string& label) = 0;
    virtual Result<void> scroll(const std::string& label, const ScrollInput& input) = 0;
    // Where downloads are saved from now on (an absolute folder that exists).
    virtual void set_download_dir(const std::filesystem::path& dir) = 0;
};

// The managed-state item through which commands reach the backend's views.
struct BrowserViewHost {
    std::shared_ptr<BrowserViews> views;
};

// Host events to the main window.
inline constexpr const char* browser_view_navigated_event = "browser-view:navigated";
inline constexpr const char* browser_view_download_event = "browser-view:download";

}  // namespace kestrine
