#pragma once
// What the application code needs of the desktop web-view framework.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_context.hpp"
#include "platform/app_paths.hpp"
#include "platform/command_call.hpp"
#include "platform/desktop_services.hpp"
#include "platform/runtime.hpp"
#include "platform/state_registry.hpp"
#include "platform/tray.hpp"
#include "platform/window.hpp"

namespace kestrine {

class Application;

enum class RunEvent { Ready, ExitRequested, Exit };

// The application code's side of the framework, installed before the build.
struct AppHooks {
    // Runs once on the UI thread after the configured windows exist; an error stops the process.
    std::function<Result<void>(Application&)> setup;
    std::function<void(Application&, Window&, WindowEvent&)> window_event;
    std::function<void(Application&, RunEvent)> run_event;
    // Application commands: true when the name is handled (the call is then answered).
    std::function<bool(Application&, CommandCall&)> commands;
    // When set, the desktop backend keeps one instance per user: a later launch
    // hands over its arguments and working folder (UI thread) and ends.
    std::function<void(Application&, std::vector<std::string> args, std::string cwd)> second_instance;
};

class Application {
public:
    virtual ~Application() = default;

    virtual Window* window(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    // Creates a window with its web view showing an application page (UI thread).
    virtual Result<Window*> create_window(const WindowOptions& options) = 0;

    // Runs `task` on the UI thread; tasks run in the order they were posted.
    virtual void post_to_ui(std::function<void()> task) = 0;

    // Ends the event loop; the exit event runs, then the process ends with `code`.
    virtual void request_exit(int code) = 0;
    // Same exit path, then the executable starts again.
    virtual void request_relaunch() = 0;

    // Sends a host event to the web view of one window; false when there is no such window.
    virtual bool emit_to(std::string_view label, const std::string& event, const Json& payload) = 0;
    // The same, for an event the page is to take at once: `taken` runs on the UI thread once the
    // page's listeners have run it, and never when the page does not listen, has no script running
    // yet, is stuck in one or has lost its web process.
    virtual bool emit_to_with_receipt(std::string_view label, const std::string& event, const Json& payload,
                                      std::function<void()> taken) = 0;
    // Sends a host event to every window.
    virtual void emit_all(const std::string& event, const Json& payload) = 0;

    // Makes the tray icon, which stays for the life of the process (UI thread).
    virtual Result<void> create_tray(TraySpec spec) = 0;
    // Whether a tray host shows the icon, so that a hidden window can be found again (UI thread).
    virtual bool tray_shown() const = 0;

    virtual Dialogs& dialogs() = 0;
    virtual Opener& opener() = 0;
    virtual const AppPaths& paths() const = 0;
    virtual const AppContext& context() const = 0;
    virtual StateRegistry& state() = 0;
    virtual Runtime& runtime() = 0;
};

}  // namespace kestrine
