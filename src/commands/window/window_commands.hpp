#pragma once
// Window commands acting on the window of the calling page, and the relaunch.

#include <vector>

#include "core/dispatcher.hpp"

namespace kestrine {

std::vector<CommandSpec> window_commands();

// Puts a window out of sight without closing it: hidden, except the main
// window while no tray icon is shown, which is minimised so that it can still
// be found (UI thread).
Result<void> put_away(Application& app, Window& window);

// Restarts the application and never answers the call: the restart comes first
// through the exit path. The reply is kept, since a dropped reply would answer.
void relaunch_unanswered(Application& app, const Reply& reply);

}  // namespace kestrine
