#pragma once
// The GTK 3 + WebKitGTK backend of the framework layer.

#include "platform/app_context.hpp"
#include "platform/application.hpp"

namespace kestrine::gtk {

// Builds the application from `context`, runs it on the calling (main) thread
// and returns the exit code: 101 when it cannot be built or setup fails. A
// relaunch request does not return: the executable starts again in this process.
int run(const AppContext& context, AppHooks hooks);

}  // namespace kestrine::gtk
