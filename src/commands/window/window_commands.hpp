#pragma once
// Window commands acting on the window of the calling page, and the relaunch.

#include <chrono>
#include <vector>

#include "core/dispatcher.hpp"

namespace kestrine {

std::vector<CommandSpec> window_commands();

// Sent to the main page when closing its window ends the application, so that
// the page can ask first; the page then exits itself.
inline constexpr const char* quit_requested_event = "app:quit-requested";

// How long the main page has to take a close request before the application quits without it.
inline constexpr std::chrono::milliseconds quit_answer_bound{1500};

// What closing a window does (UI thread): it is hidden, except the main window
// while no tray icon is shown, which could not be found again: closing it asks
// its page to quit, and quits when the page does not take the request within
// quit_answer_bound (the quit accelerator ends the application whatever the page does).
Result<void> put_away(Application& app, Window& window);

// Restarts the application and never answers the call: the restart comes first
// through the exit path. The reply is kept, since a dropped reply would answer.
void relaunch_unanswered(Application& app, const Reply& reply);

}  // namespace kestrine
