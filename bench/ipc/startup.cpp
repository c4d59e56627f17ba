// Time from process start to the first host call, and resident memory after
// start: the application against a bare WebKit window (this program in
// --bare-window mode).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_ipc.hpp"

extern char** environ;

namespace kestrine::bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto ready_limit = std::chrono::seconds(90);
constexpr auto settle_time = std::chrono::seconds(2);  // let the page finish loading before memory is read

struct Child {
    pid_t pid = -1;
    int stderr_fd = -1;
};

std::vector<std::string> environment_with(const std::filesystem::path& home) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        for (const char* replaced : {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=",
                                     "KESTRINE_IPC_LOG=", "DBUS_SESSION_BUS_ADDRESS="})
            if (text.starts_with(replaced)) text.clear();
        if (!text.empty()) environment.push_back(text);
    }
    environment.push_back("HOME=" + home.string());
    environment.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    environment.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    environment.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    environment.push_back("KESTRINE_IPC_LOG=1");
    return environment;
}

std::optional<Child> spawn_with_stderr(const std::string& executable, const std::string& argument,
                                       const std::filesystem::path& home) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments{executable};
    if (!argument.empty()) arguments.push_back(argument);
    std::vector<char*> argv;
    for (auto& text : arguments) argv.push_back(text.data());
    argv.push_back(nullptr);
    auto environment = environment_with(home);
    std::vector<char*> envp;
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    Child child;
    int failed = posix_spawn(&child.pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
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
    std::string pending;
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd poll_fd{fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (poll(&poll_fd, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0) continue;
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            if (pending.compare(0, ready_line.size(), ready_line) == 0) return true;
    }
    return false;
}

// Keeps reading standard error so the child never blocks on a full pipe.
void drain_in_background(int fd) {
    std::thread([fd] {
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {}
        close(fd);
    }).detach();
}

long parent_of(const std::string& stat) {
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return -1;
    char state = 0;
    long parent = -1;
    std::sscanf(stat.c_str() + close_paren + 1, " %c %ld", &state, &parent);
    return parent;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

long resident_kib(long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return 0;
}

// VmRSS of `root` and of every descendant whose name starts with "WebKit".
double resident_mib_with_webkit_children(pid_t root) {
    std::multimap<long, long> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        children.emplace(parent_of(read_file(entry.path() / "stat")), std::stol(name));
    }
    long total = resident_kib(root);
    std::vector<long> frontier{root};
    while (!frontier.empty()) {
        long pid = frontier.back();
        frontier.pop_back();
        auto [first, last] = children.equal_range(pid);
        for (auto it = first; it != last; ++it) {
            frontier.push_back(it->second);
            if (read_file("/proc/" + std::to_string(it->second) + "/comm").starts_with("WebKit"))
                total += resident_kib(it->second);
        }
    }
    return total / 1024.0;
}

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

gboolean bare_posted(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, void*) {
    std::fprintf(stderr, "%s\n", bare_ready_line);
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

}  // namespace

std::optional<StartupSample> measure_startup(const std::string& executable, const std::string& argument,
                                             const std::string& ready_line) {
    auto home = std::filesystem::temp_directory_path() / ("kestrine-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    auto start = Clock::now();
    auto child = spawn_with_stderr(executable, argument, home);
    if (!child) return std::nullopt;
    bool ready = wait_for_line(child->stderr_fd, ready_line, start + ready_limit);
    auto ready_at = Clock::now();
    drain_in_background(child->stderr_fd);
    std::optional<StartupSample> sample;
    if (ready) {
        std::this_thread::sleep_for(settle_time);
        sample = StartupSample{std::chrono::duration<double, std::milli>(ready_at - start).count(),
                               resident_mib_with_webkit_children(child->pid)};
    }
    stop(child->pid);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return sample;
}

int bare_window_main() {
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(bare_posted), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><script>window.webkit.messageHandlers.bench.postMessage('ready')</script>",
                              nullptr);
    g_unix_signal_add(SIGTERM, [](void*) { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    gtk_main();
    return 0;
}

}  // namespace kestrine::bench
