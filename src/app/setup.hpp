#pragma once
// The setup step, the window-event and the run-event handlers of the application.

#include <filesystem>

#include "platform/application.hpp"

namespace kestrine {

Result<void> setup_application(Application& app);
void on_window_event(Application& app, Window& window, WindowEvent& event);
void on_run_event(Application& app, RunEvent event);
void on_second_instance(Application& app);

}  // namespace kestrine
