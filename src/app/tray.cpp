/*
 * Creates the tray icon from the context's default icon and routes its menu choices by item id to
 * the main window or to an exit request.
 */
#include "app/tray.hpp"

namespace kestrine {

namespace {

void show_main_window(Application& app) {
    // Does nothing when no main window exists.
    if (Window* main = app.window("main")) {
        (void)main->show();
        (void)main->set_focus();
    }
}

}  // namespace

Result<void> setup_tray(Application& app) {
    const auto& icon = app.context().default_icon.rgba;
    TraySpec spec;
    spec.icon_rgba.assign(icon.begin(), icon.end());
    spec.icon_size = WindowIcon::size;
    spec.tooltip = "Kestrine";
    spec.menu = {{"show", "显示主窗口"}, {"quit", "退出"}};
    spec.on_menu = [&app](const std::string& id) {
        if (id == "show") show_main_window(app);
        if (id == "quit") app.request_exit(0);
    };
    return app.create_tray(std::move(spec));
}

}  // namespace kestrine
