#pragma once
// The run routine: builds the application context, installs the hooks, runs the event loop.

#include "platform/application.hpp"

namespace kestrine {

// Builds the application context on a thread of its own with an 8 MiB stack.
// Ends the process (status 101) when the thread cannot start or the build fails.
AppContext build_context_on_context_thread(const PageTable& pages);

// The setup step, the window- and run-event handlers and the command dispatcher.
AppHooks make_app_hooks();

// Runs the application on the desktop backend; never returns while it lives.
int run();

}  // namespace kestrine
