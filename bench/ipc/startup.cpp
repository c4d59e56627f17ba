// Time from process start to the first host call, and memory after start: the
// application (a private copy on free ports) against a bare WebKit window (this
// program in --bare-window mode).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_ipc.hpp"

// POSIX leaves this declaration to the program; environment_with copies the inherited variables
// from it.
extern char** environ;

namespace kestrine::bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto ready_limit = std::chrono::seconds(90);
constexpr auto settle_time = std::chrono::seconds(2);  // let the page finish loading before memory is read

// stop must reap the pid, and the thread started by drain_in_background closes the descriptor.
struct Child {
    pid_t pid = -1;
    int stderr_fd = -1;
};

// Inherited values are dropped before the new ones are appended, since a lookup in an environment
// with duplicate names usually finds the first. The session bus address is dropped and not
// replaced.
std::vector<std::string> environment_with(const std::filesystem::path& home, const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Clearing the text also ends the matching, because an empty string starts with none of
        // these prefixes.
        for (const char* replaced : {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=",
                                     "KESTRINE_IPC_LOG=", "KESTRINE_RESOURCE_DIR=", "DBUS_SESSION_BUS_ADDRESS="})
            if (text.starts_with(replaced)) text.clear();
        if (!text.empty()) environment.push_back(text);
    }
    environment.push_back("HOME=" + home.string());
    environment.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    environment.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    environment.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    // Its own runtime folder, so the single-instance socket never hands over to another running copy.
    environment.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
    environment.push_back("KESTRINE_IPC_LOG=1");
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

std::optional<Child> spawn_with_stderr(const Launch& launch, const std::filesystem::path& home) {
    int pipe_fds[2];
    // Both ends close on exec, so the child keeps only the duplicate made on its standard error,
    // which does not inherit that flag.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments{launch.executable};
    if (!launch.argument.empty()) arguments.push_back(launch.argument);
    // These pointers refer to the strings' own storage, so each vector of strings must be complete
    // before its pointers are taken and must outlive the spawn call.
    std::vector<char*> argv;
    for (auto& text : arguments) argv.push_back(text.data());
    argv.push_back(nullptr);
    auto environment = environment_with(home, launch.extra_environment);
    std::vector<char*> envp;
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    Child child;
    // The result is an error number, zero on success. The executable is taken as a path, with no
    // search through PATH.
    int failed = posix_spawn(&child.pid, launch.executable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, reading would never reach end of file, even after the
    // child had gone.
    close(pipe_fds[1]);
    if (failed) {
        close(pipe_fds[0]);
        return std::nullopt;
    }
    child.stderr_fd = pipe_fds[0];
    return child;
}

// Reads standard error until a line starts with `ready_line`; false at end of file or time limit.
bool wait_for_line(int fd, const std::string& ready_line, Clock::time_point deadline) {
    // Holds an unfinished line between reads, so "bare: pos" followed by "ted\n" still matches.
    std::string pending;
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd poll_fd{fd, POLLIN, 0};
        // Recomputed on each pass, so a child that keeps printing cannot extend the limit. The
        // clamp to zero matters because a negative timeout makes poll wait without limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(&poll_fd, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) continue;
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(got));
        // Each complete line that does not match is erased before the next search. With "a\nbare:
        // posted\n" the first pass removes "a\n" and the second returns true. Only the start is
        // compared, so the line may go on after `ready_line`.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            if (pending.compare(0, ready_line.size(), ready_line) == 0) return true;
    }
    return false;
}

// Keeps reading standard error so the child never blocks on a full pipe.
void drain_in_background(int fd) {
    // The thread takes over the descriptor, so the caller must neither read nor close it
    // afterwards. It ends once every process holding the write end, helpers included, has closed
    // it.
    std::thread([fd] {
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {}
        close(fd);
    }).detach();
}

// A port nothing listens on now: bound once on 127.0.0.1 with port 0, then released.
std::optional<int> free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // getsockname replaces the requested port 0 with the one the kernel picked, in network byte
    // order.
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
                 getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    close(fd);
    if (!bound) return std::nullopt;
    return ntohs(address.sin_port);
}

// A failure to create the folder is not checked here, because the stream then fails to open and
// the result is false. Flushing before the test makes a failed write count as well.
bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path);
    file << text;
    return static_cast<bool>(file.flush());
}

// Asks the process to end, polls every 50 ms for up to 10 seconds, then kills it. Either way the
// child is reaped, so it does not stay behind as a zombie. Zero from waitpid means it is still
// running.
void stop(pid_t pid) {
    kill(pid, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Standard error is unbuffered, so the line reaches the waiting parent at once. Returning TRUE
// tells WebKit that the message is handled.
gboolean bare_posted(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, void*) {
    std::fprintf(stderr, "%s\n", bare_ready_line);
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

}  // namespace

// The line must be awaited before the draining thread starts, since both read the same pipe. The
// child is stopped even when it never became ready, and the result is then empty.
std::optional<StartupSample> measure_startup(const Launch& launch, const std::filesystem::path& home) {
    std::error_code error;
    std::filesystem::create_directories(home / "run", error);
    // The XDG base directory specification demands access for the owner alone.
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all, error);
    // Taken before the spawn, so creating the process counts towards the start time.
    auto start = Clock::now();
    auto child = spawn_with_stderr(launch, home);
    if (!child) return std::nullopt;
    bool ready = wait_for_line(child->stderr_fd, launch.ready_line, start + ready_limit);
    // Taken before the settling pause, which therefore stays out of the measured time.
    auto ready_at = Clock::now();
    drain_in_background(child->stderr_fd);
    std::optional<StartupSample> sample;
    if (ready) {
        std::this_thread::sleep_for(settle_time);
        sample = StartupSample{std::chrono::duration<double, std::milli>(ready_at - start).count(),
                               footprint_with_webkit_children(child->pid)};
    }
    // Has to follow the memory reading, which needs the process and its helpers alive in /proc.
    stop(child->pid);
    return sample;
}

// One port is chosen first and written to both configuration files, so the two sides agree on it.
// The result is empty if no port is found or a file cannot be put in place.
std::optional<Launch> prepare_app_launch(const std::filesystem::path& app, const std::filesystem::path& root,
                                         const std::filesystem::path& home) {
    auto port = free_port();
    if (!port) return std::nullopt;
    // The host reads its kestrine.yaml beside the executable, so the copy gets its own.
    auto executable = root / "bin" / "kestrine";
    std::error_code error;
    std::filesystem::create_directories(executable.parent_path(), error);
    // A hard link costs no copying and has a path of its own, whereas a symbolic link would
    // resolve to the original's folder.
    std::filesystem::create_hard_link(app, executable, error);
    if (error) {  // another file system: copy it instead
        error.clear();
        std::filesystem::copy_file(app, executable, std::filesystem::copy_options::overwrite_existing, error);
        if (error) return std::nullopt;
    }
    const std::string address = "127.0.0.1";
    if (!write_file(executable.parent_path() / "kestrine.yaml",
                    "remote:\n  host: " + address + "\n  port: " + std::to_string(*port) + "\n") ||
        !write_file(home / ".local/share/com.kestrine.app/kestrine.yaml",
                    "gateway:\n  host: " + address + "\n  port: " + std::to_string(*port) + "\n"))
        return std::nullopt;
    // Only the executable is placed in `root`, so the resources are still taken from the folder
    // beside the original application.
    return Launch{executable.string(), "", app_ready_line,
                  {"KESTRINE_RESOURCE_DIR=" + (app.parent_path() / "resources").string()}};
}

// Returns 1 when GTK cannot start, for instance without a display; otherwise it runs until
// SIGTERM, the signal stop sends first.
int bare_window_main() {
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The detail after "::" must equal the registered name. Connecting before registering and
    // loading means the page's single message cannot arrive unheard.
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(bare_posted), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    if (const char* painting = std::getenv(bare_painting_variable); painting && std::string(painting) == "no-gl")
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><script>window.webkit.messageHandlers.bench.postMessage('ready')</script>",
                              nullptr);
    // GLib runs this callback from the main loop and not inside the signal handler, so calling GTK
    // here is allowed. gtk_main then returns and the exit code is 0.
    g_unix_signal_add(SIGTERM, [](void*) { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    gtk_main();
    return 0;
}

}  // namespace kestrine::bench
