/*
 * Starts xdg-open for URLs, files and folders, and asks the desktop's file manager over D-Bus to
 * show an item. Both run asynchronously and need a running GLib main loop: a child watch reaps
 * xdg-open, and revealing goes from the bus connection to the ShowItems reply. When a step of the
 * reveal fails, the containing folder is opened with xdg-open instead.
 */
#include "platform/gtk/desktop_opener.hpp"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/nul_text.hpp"
#include "platform/process/child_process.hpp"

extern char** environ;

namespace kestrine::gtk {

namespace {

// Passed as a raw pointer through both D-Bus callbacks. It is freed by on_show_items, or by
// on_session_bus when there is no bus.
struct RevealRequest {
    std::string item_uri;
    std::string folder;
};

using OpenerEnd = std::function<void(Result<void>)>;

// The opener's end: reaped, judged by its wait status, and handed on.
void on_opener_ended(GPid child, int wait_status, void* data) {
    std::unique_ptr<OpenerEnd> ended(static_cast<OpenerEnd*>(data));
    g_spawn_close_pid(child);
    if (!*ended) return;
    // The wait status holds a signal number or an exit code, and only the macro that fits the case
    // gives a meaningful value.
    process::ExitStatus status{.signaled = WIFSIGNALED(wait_status) != 0,
                               .code = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : WEXITSTATUS(wait_status)};
    if (status.success()) return (*ended)({});
    (*ended)(fail("xdg-open ended with " + status.text()));
}

// By now the caller of reveal has its answer, so a failure can only be logged.
void open_folder(const std::string& folder) {
    if (auto opened = xdg_open(folder); !opened)
        std::fprintf(stderr, "[Kestrine] cannot open folder %s: %s\n", folder.c_str(), opened.error().c_str());
}

void on_show_items(GObject* bus, GAsyncResult* result, void* data) {
    std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply) return g_variant_unref(reply);
    g_error_free(error);
    open_folder(request->folder);
}

void on_session_bus(GObject*, GAsyncResult* result, void* data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        g_error_free(error);
        std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
        return open_folder(request->folder);
    }
    auto* request = static_cast<RevealRequest*>(data);
    const char* items[] = {request->item_uri.c_str(), nullptr};
    // The file manager has 5000 ms to reply; a timeout counts as an error and leads to the folder
    // being opened.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &on_show_items, request);
    // Drops only this function's reference; the pending call keeps the connection alive.
    g_object_unref(bus);
}

}  // namespace

Result<void> xdg_open(const std::string& target, std::function<void(Result<void>)> ended) {
    KESTRINE_TRY(refuse_nul(target));
    // A leading dash would be read as an option of xdg-open.
    if (target.empty() || target.front() == '-') return fail("refusing to open \"" + target + "\"");
    // A child inherits the signal mask of the thread that starts it. The empty mask keeps signals
    // blocked here from staying blocked in xdg-open.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so errno is not consulted.
    int failed = posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (failed) return fail("cannot start xdg-open: " + process::system_error_text(failed));
    // Created only after a successful start: a failed start is reported by the return value alone,
    // and `ended` is not called. The watch is set even without a callback, or the ended child
    // would stay a zombie.
    auto* watcher = new OpenerEnd(std::move(ended));
    g_child_watch_add(pid, &on_opener_ended, watcher);
    return {};
}

Result<void> DesktopOpener::open_url(const std::string& url) { return xdg_open(url); }

void DesktopOpener::open_path(const std::string& path, std::function<void(Result<void>)> done) {
    std::error_code error;
    // Besides resolving against the working directory, this turns a name such as "-notes" into a
    // path starting with '/', which xdg_open accepts.
    auto absolute = std::filesystem::absolute(path, error);
    if (error) return done(fail("cannot resolve " + path + ": " + process::system_error_text(error.value())));
    // `done` is copied, so it can still be called below when the start fails. It runs here or from
    // the watch, not both.
    auto started = xdg_open(absolute.string(), done);
    if (!started) done(std::move(started));
}

Result<void> DesktopOpener::reveal(const std::string& path) {
    KESTRINE_TRY(refuse_nul(path));
    if (path.empty()) return fail("no path to reveal");
    std::error_code error;
    auto item = std::filesystem::absolute(path, error);
    if (error) return fail("cannot resolve " + path + ": " + error.message());
    // Normalizing keeps a trailing slash. "/home/me/dir/" therefore has no filename and becomes
    // "/home/me/dir", whose folder is "/home/me"; the root stays its own folder.
    item = item.lexically_normal();
    if (!item.has_filename()) item = item.parent_path();  // "dir/" names dir itself
    std::string folder = item.has_parent_path() ? item.parent_path().string() : item.string();
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        // No session bus to ask for a file manager; also avoids starting one.
        return xdg_open(folder);
    }
    char* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
    if (!uri) return xdg_open(folder);
    auto* request = new RevealRequest{uri, folder};
    g_free(uri);
    // Success from here means only that the request is under way.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &on_session_bus, request);
    return {};
}

}  // namespace kestrine::gtk
