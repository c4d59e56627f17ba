#include "app/setup.hpp"

#include <cstdio>

#include "app/config_file.hpp"
#include "app/tray.hpp"
#include "commands/gateway/gateway_commands.hpp"
#include "commands/gateway/process.hpp"
#include "plugin_server/addin_folders.hpp"
#include "plugin_server/plugin_server.hpp"
#include "commands/gw_bridge/gw_bridge.hpp"
#include "commands/process_plugin/manager.hpp"
#include "commands/process_plugin/process_plugin_commands.hpp"
#include "commands/terminal/terminal_session.hpp"
#include "commands/updater/install.hpp"
#include "commands/updater/updater_commands.hpp"
#include "commands/window/window_commands.hpp"

namespace kestrine {

namespace {

// Not awaited: the window and the commands are live while the gateway unpacks and starts.
void start_gateway_task(Application& app) {
    app.runtime().spawn_blocking([&app] {
        try {
            auto started = start_gateway_sidecar(app);
            if (started) std::fprintf(stderr, "[Kestrine] Gateway sidecar started\n");
            else std::fprintf(stderr, "[Kestrine] Gateway sidecar start failed: %s\n", started.error().c_str());
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "[Kestrine] Gateway sidecar task error: %s\n", failure.what());
        }
    });
}

// This start is the first of an update's new version, or a later one: the installation the
// update replaced has served its turn.
void forget_replaced_installation(Application& app) {
    app.runtime().spawn_blocking([folder = app.paths().executable_dir] { updater::forget_previous_installation(folder); });
}

// Every preview opens under a new label and is never shown again once closed.
bool closes_for_good(const Window& window) { return window.label().starts_with("preview-"); }

}  // namespace

Result<void> setup_application(Application& app) {
    KESTRINE_TRY(setup_tray(app));
    auto config = KESTRINE_TRY(load_config(app.paths().executable_dir));
    if (auto warning = remote_gateway_warning(config)) std::fprintf(stderr, "%s\n", warning->c_str());
    app.state().manage(std::move(config));
    app.state().manage(GatewaySidecar{});
    app.state().emplace<GwBridgeState>();
    app.state().manage(process_plugin::ProcessPluginState{});
    app.state().emplace<terminal::TerminalState>();
    app.state().emplace<PendingAppUpdate>();
    start_gateway_task(app);
    forget_replaced_installation(app);
    plugin_server::start(app, plugin_server::plugin_root(app.paths()));
    std::fprintf(stderr, "[Kestrine] Started v0.6.0 (gateway starting async)\n");
    return {};
}

void on_window_event(Application& app, Window& window, WindowEvent& event) {
    // Closing any other window only puts it away; it stays in the application under its label.
    if (event.kind == WindowEventKind::CloseRequested && !closes_for_good(window)) {
        event.prevent_close();
        (void)put_away(app, window);
    }
    if (event.kind == WindowEventKind::Destroyed && window.label() == "main") {
        if (auto stopped = stop_gateway_sidecar(app); !stopped)
            std::fprintf(stderr, "[Kestrine] Gateway sidecar stop failed: %s\n", stopped.error().c_str());
    }
}

void on_run_event(Application& app, RunEvent event) {
    if (event != RunEvent::Exit) return;
    if (auto* terminals = app.state().get<terminal::TerminalState>()) terminals->close_all();
    end_coding_agent_runs(app);
    close_all_bridges(app);
    plugin_server::stop_waiting(app);
    (void)stop_gateway_sidecar(app);
}

void on_second_instance(Application& app) {
    if (Window* main = app.window("main")) {
        (void)main->show();
        (void)main->unminimize();
        (void)main->set_focus();
    }
}

}  // namespace kestrine
