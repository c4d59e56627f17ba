// Loaded into each web process of the application's pages. What the page's work frees
// (a streamed turn builds and drops a lot) stays with malloc until it is trimmed; once a
// web process that has worked goes quiet, the freed memory goes back to the system.
//
// Work is told by the process's CPU time: one clock read per tick, often while the process
// is busy (it is awake anyway), seldom while it is quiet.

#include <glib.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <ctime>

namespace {

constexpr guint busy_tick_ms = 250;
constexpr guint quiet_tick_seconds = 2;
// CPU time since the last trim that counts as work worth trimming after.
constexpr double work_seconds = 0.2;
// A tick that spent less than this share of its time on the CPU was quiet.
constexpr double quiet_share = 0.05;

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Watch {
    double cpu_at_trim = cpu_seconds();
    double cpu_at_tick = cpu_at_trim;
    double tick_seconds = quiet_tick_seconds;
};

Watch watch;

gboolean on_tick(gpointer);

void schedule_tick(bool busy) {
    watch.tick_seconds = busy ? busy_tick_ms / 1000.0 : quiet_tick_seconds;
    if (busy) g_timeout_add(busy_tick_ms, on_tick, nullptr);
    else g_timeout_add_seconds(quiet_tick_seconds, on_tick, nullptr);
}

gboolean on_tick(gpointer) {
    double now = cpu_seconds();
    bool quiet = now - watch.cpu_at_tick < quiet_share * watch.tick_seconds;
    bool worked = now - watch.cpu_at_trim >= work_seconds;
    watch.cpu_at_tick = now;
    if (quiet && worked) {
        malloc_trim(0);
        watch.cpu_at_trim = watch.cpu_at_tick = cpu_seconds();
    }
    schedule_tick(!quiet);
    return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) { schedule_tick(false); }
