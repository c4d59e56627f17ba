#include "app/setup.hpp"

#include <cstdio>

#include "app/config_file.hpp"
#include "commands/gw_bridge/gw_bridge.hpp"
#include "commands/process_plugin/manager.hpp"
#include "commands/process_plugin/process_plugin_commands.hpp"
#include "commands/terminal/terminal_session.hpp"

namespace kestrine {

namespace {

void show_and_focus_main(Application& app) {
    if (Window* main = app.window("main")) {
        (void)main->show();
        (void)main->set_focus();
    }
}

}  // namespace

std::filesystem::path plugin_root(const AppPaths& paths) {
    return (paths.app_data_dir ? *paths.app_data_dir : std::filesystem::path(".")) / "data" / "plugins";
}

Result<void> setup_application(Application& app) {
    auto config = load_config(app.paths().executable_dir);
    if (!config) return config.take_error();
    app.state().manage(std::move(config).value());
    app.state().emplace<GwBridgeState>();
    app.state().manage(process_plugin::ProcessPluginState{});
    app.state().emplace<terminal::TerminalState>();
    std::fprintf(stderr, "[Kestrine] Started v0.6.0 (gateway starting async)\n");
    return {};
}

void on_window_event(Application&, Window& window, WindowEvent& event) {
    // Closing a window only hides it; it stays in the application under its label.
    if (event.kind == WindowEventKind::CloseRequested) {
        event.prevent_close();
        (void)window.hide();
    }
}

void on_run_event(Application& app, RunEvent event) {
    if (event != RunEvent::Exit) return;
    if (auto* terminals = app.state().get<terminal::TerminalState>()) terminals->close_all();
    end_coding_agent_runs(app);
}

void on_second_instance(Application& app) {
    if (Window* main = app.window("main")) {
        (void)main->show();
        (void)main->unminimize();
        (void)main->set_focus();
    }
}

}  // namespace kestrine
