// The run routine of the desktop executable: the same hooks on the GTK backend.

#include "app/embedded_pages.hpp"
#include "app/run.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "platform/process/child_process.hpp"
#include "platform/process/freed_memory.hpp"

namespace kestrine {

int run() {
    // A child or peer that went away must give an error on write, not end the host.
    process::ignore_sigpipe();
    process::return_freed_memory_to_the_system();
    static const AppContext context = build_context_on_context_thread(embedded_pages());
    return gtk::run(context, make_app_hooks());
}

}  // namespace kestrine
