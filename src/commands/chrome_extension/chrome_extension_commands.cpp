/*
 * Prepares, disables and reports on an unpacked extension folder under the app data directory, and
 * starts Chrome at its extensions page. The folder is the state the commands share: installing
 * copies the shipped files in and then removes the disable marker, uninstalling keeps the files
 * and writes the marker, and the status is read back from the manifest and the marker. Without an
 * app data directory the status is false and the other folder commands fail. Opening the page
 * looks for a browser on PATH and spawns it apart from the host, which afterwards only reaps it.
 */
#include "commands/chrome_extension/chrome_extension_commands.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include "platform/process/child_process.hpp"
#include "platform/text.hpp"
#include "plugin_server/addin_folders.hpp"
#include "plugin_server/error_text.hpp"

extern char** environ;

namespace kestrine {

namespace {

namespace fs = std::filesystem;

constexpr const char* chrome_names[] = {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"};
constexpr const char* extensions_page = "chrome://extensions/";

// Starts Chrome in a session of its own, with default handling of the
// SIGPIPE the host ignores, and leaves it running; a thread reaps it when it ends.
Result<void> start_chrome(const fs::path& chrome) {
    // With /dev/null as its three standard streams, the child neither reads the host's input nor
    // writes into its output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    // Blocked and ignored signals are inherited across exec, so the child's mask is emptied and
    // SIGPIPE reset explicitly.
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The mask and the default set above take effect only because their flags are named here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // argv needs writable char pointers, so both texts are copied into strings that live until the
    // spawn returns.
    std::string program = chrome.string();
    std::string page = extensions_page;
    char* argv[] = {program.data(), page.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself; errno is not the place to look.
    int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return fail(process::system_error_text(error));
    // The pid is captured by value because the detached thread outlives this call. Without the
    // wait, an ended Chrome would stay a zombie for as long as the host runs.
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

Result<fs::path> extension_folder(const Application& app) {
    if (!app.paths().app_data_dir) return fail("unable to resolve the AppData directory");
    return *app.paths().app_data_dir / "data" / "plugins" / "chrome";
}

Result<Json> chrome_extension_path(Application& app, const CommandCall&) {
    auto folder = KESTRINE_TRY(extension_folder(app));
    return Json(lossy_utf8(folder.string()));
}

Result<Json> chrome_extension_status(Application& app, const CommandCall&) {
    auto folder = extension_folder(app);
    // The error_code overloads of exists answer false instead of throwing, so an unresolved folder
    // or a manifest that cannot be examined gives false.
    std::error_code error;
    return Json(folder && fs::exists(folder.value() / "manifest.json", error) &&
                !fs::exists(folder.value() / plugin_server::chrome_disable_marker, error));
}

Result<Json> chrome_extension_install(Application& app, const CommandCall&) {
    auto folder = KESTRINE_TRY(extension_folder(app));
    // The copy comes before the marker's removal: if it fails, the command returns with an
    // existing marker still in place, and the status stays false.
    auto copied = plugin_server::copy_addin_folder(plugin_server::shipped_addins_dir(app.paths()) / "chrome",
                                                   folder);
    if (!copied) return fail(lossy_utf8("准备 Chrome 扩展文件失败：" + copied.error()));
    std::error_code error;
    // Removing a marker that is not there sets no error, so a first installation passes too.
    fs::remove(folder / plugin_server::chrome_disable_marker, error);
    if (error) return fail("无法移除 Chrome 扩展的停用标记：" + plugin_server::error_text(error));
    return Json(lossy_utf8("Chrome 扩展已准备好。请在 Chrome 中打开 chrome://extensions，开启右上角的「开发者模式」，"
                           "点击「加载已解压的扩展程序」，然后选择文件夹：" +
                           folder.string()));
}

Result<Json> chrome_extension_uninstall(Application& app, const CommandCall&) {
    auto folder = KESTRINE_TRY(extension_folder(app));
    std::error_code error;
    // An existing folder is no error here, and a missing one is made, so disabling works even
    // before any installation.
    fs::create_directories(folder, error);
    if (error) return fail("无法写入 Chrome 扩展的停用标记：" + plugin_server::error_text(error));
    std::ofstream marker(folder / plugin_server::chrome_disable_marker, std::ios::binary | std::ios::trunc);
    // The status looks only at whether the marker exists; its text is not read.
    marker << "disabled";
    marker.close();
    // Tested after close, which flushes, so a failed open, write or flush is noticed here alike.
    if (!marker) return fail("无法写入 Chrome 扩展的停用标记：" + process::system_error_text(errno));
    return Json("Chrome 扩展已停用。请在 Chrome 的扩展程序页面（chrome://extensions）中移除 Kestrine 扩展。");
}

Result<Json> chrome_extension_open_settings(Application&, const CommandCall&) {
    const char* search_path = std::getenv("PATH");
    // An unset PATH is searched as an empty one, which holds no folder and so finds nothing.
    auto chrome = find_chrome(search_path ? search_path : "");
    if (!chrome) return fail("未找到 Google Chrome（google-chrome 或 chromium），请先安装 Chrome，再手动打开 chrome://extensions");
    auto started = start_chrome(*chrome);
    if (!started) return fail("无法启动 Google Chrome：" + started.error());
    return Json(nullptr);
}

}  // namespace

std::optional<fs::path> find_chrome(const std::string& search_path) {
    // The name is the outer loop, so an earlier name in a late folder wins over a later name in an
    // early folder.
    for (const char* name : chrome_names) {
        std::size_t start = 0;
        // For "/usr/bin::/opt" the pieces are "/usr/bin", "" and "/opt"; start then becomes 15,
        // past the size of 14, and the loop ends. The <= lets the piece after a trailing colon be
        // seen as well.
        while (start <= search_path.size()) {
            std::size_t end = search_path.find(':', start);
            if (end == std::string::npos) end = search_path.size();
            std::string folder = search_path.substr(start, end - start);
            start = end + 1;
            if (folder.empty()) continue;  // an empty entry would mean the working folder
            fs::path candidate = fs::path(folder) / name;
            std::error_code error;
            // Both tests are needed: a folder can pass X_OK too, since there it means search
            // permission. A link to a regular file counts as one.
            if (fs::is_regular_file(candidate, error) && access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    }
    return std::nullopt;
}

std::vector<CommandSpec> chrome_extension_commands() {
    return {
        {"chrome_extension_open_settings", CommandThread::Blocking, chrome_extension_open_settings},
        {"chrome_extension_path", CommandThread::Ui, chrome_extension_path},
        {"chrome_extension_status", CommandThread::Ui, chrome_extension_status},
        {"chrome_extension_uninstall", CommandThread::Ui, chrome_extension_uninstall},
        {"chrome_extension_install", CommandThread::Ui, chrome_extension_install},
    };
}

}  // namespace kestrine
