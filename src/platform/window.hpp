#pragma once
// A top-level window with its one web view, found by label.

#include <optional>
#include <string>

#include "platform/json.hpp"
#include "platform/result.hpp"

namespace kestrine {

struct WindowOptions {
    std::string label;
    std::string page = "/index.html";  // path (and query) of an application page
    std::string title;                  // empty: the window layer's placeholder title
    double width = 800;
    double height = 600;
    bool overlay_title_bar = false;     // page drawn under a transparent title bar
    bool hidden_title = false;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool decorations = true;
    bool center = false;
    // CSS colour shown until the page paints (and where it paints nothing); empty: the toolkit's.
    std::string background_color;
    // Logical position of the window's top-left corner; unset: the window layer places it.
    std::optional<double> x;
    std::optional<double> y;
    double min_width = 0;   // 0: no smallest size
    double min_height = 0;
    // Margins (logical pixels) that keep the window inside its monitor's work area.
    std::optional<double> overflow_margin_x;
    std::optional<double> overflow_margin_y;
};

struct WindowState {
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
};

class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;
    virtual std::string title() const = 0;
    virtual WindowState state() const = 0;
    virtual double scale_factor() const = 0;
    // Inner size in logical pixels: {"width":..,"height":..}
    virtual Json inner_size() const = 0;
    // Top-left corner in physical pixels: {"x":..,"y":..}
    virtual Json outer_position() const = 0;
    // The monitor showing the window, in physical pixels: {"name", "scaleFactor", "position", "size",
    // "workArea": {"position", "size"}}; null when none is known.
    virtual Json current_monitor() const = 0;

    // All of these run on the user-interface thread.
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> minimize() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> unmaximize() = 0;
    virtual Result<void> toggle_maximize() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<void> set_title(const std::string& title) = 0;
    virtual Result<void> set_size(double width, double height) = 0;
    virtual Result<void> request_attention(bool on) = 0;
    virtual Result<void> start_dragging() = 0;
    // Asks to close: the window-event handler sees a close request and may cancel it.
    virtual Result<void> close() = 0;
    // Destroys the window at once (no close request).
    virtual Result<void> destroy() = 0;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused };

struct WindowEvent {
    WindowEventKind kind;
    bool close_prevented = false;

    void prevent_close() { close_prevented = true; }
};

}  // namespace kestrine
