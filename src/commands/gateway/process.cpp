/*
 * Starts, stops and restarts the gateway, with the holder's mutex guarding which process is
 * current. start_locked() prepares the files, spawns the process and attaches the output
 * forwarders and a detached watch() thread. watch() collects the exit status and, after a crash,
 * pauses and calls start_locked() again, which sets up a new watcher. stop_locked() takes the
 * process out of the holder before killing it; by that watch() can tell a stop from a crash, and a
 * raised stop_count cancels a pending restart.
 */
#include "commands/gateway/process.hpp"

#include <chrono>
#include <string>

#include "commands/gateway/bundle.hpp"
#include "commands/gateway/detached_thread.hpp"
#include "commands/gateway/gateway_text.hpp"
#include "commands/gateway/launch.hpp"
#include "commands/gateway/log_sink.hpp"
#include "commands/gateway/output_forwarders.hpp"

namespace kestrine {

namespace gateway {

namespace {

namespace fs = std::filesystem;

constexpr auto restart_pause = std::chrono::seconds(2);

// What a start needs of the application; each monitor keeps a copy for its restart.
struct StartSettings {
    AppPaths paths;
    std::string app_version;
};

// Declared early because watch() and start_locked() call each other.
Result<void> start_locked(const std::shared_ptr<SidecarHolder>& holder, const StartSettings& settings);

Result<fs::path> prepared_app_data_dir(const AppPaths& paths) {
    if (!paths.app_data_dir) return fail("获取 app data 目录失败: the app data directory cannot be resolved");
    std::error_code error;
    fs::create_directories(*paths.app_data_dir, error);
    if (error) return fail("创建 app data 目录失败: " + error_text(error));
    return *paths.app_data_dir;
}

// The archive and the development entry script, named when the archive is missing.
Result<void> require_gateway_archive(const AppPaths& paths) {
    fs::path archive = paths.resource_dir / "gateway-bundle.tar.gz";
    // status() sets the error for a missing archive and also for one whose folder cannot be
    // searched. The archive is not opened here.
    std::error_code unreadable;
    (void)fs::status(archive, unreadable);
    if (!unreadable) return {};
    fs::path dev_script = paths.executable_dir.parent_path() / "gateway" / "src" / "gateway" / "start.ts";
    return fail("Gateway 脚本未找到:\n  prod tar.gz: " + quoted_path(archive) + "\n  dev: " + quoted_path(dev_script));
}

Result<LaunchLayout> prepare_runtimes(const StartSettings& settings) {
    // With an empty directory the archive path below would be relative and would be looked up in
    // the current folder.
    if (settings.paths.resource_dir.empty())
        return fail("Failed to get resource dir: the resource directory cannot be resolved");
    KESTRINE_TRY(require_gateway_archive(settings.paths));
    // Created before the two runtimes are set up, as both are given this directory.
    auto app_data_dir = KESTRINE_TRY(prepared_app_data_dir(settings.paths));
    const fs::path& resources = settings.paths.resource_dir;
    auto gateway_dir = KESTRINE_TRY(setup_gateway_runtime(resources, app_data_dir, settings.app_version));
    auto python_home = KESTRINE_TRY(setup_python_runtime(resources, app_data_dir, settings.app_version));
    return LaunchLayout{resources, app_data_dir, gateway_dir, python_home};
}

// The log shared by the two forwarders; null when it cannot be created.
std::shared_ptr<SharedGatewayLog> open_gateway_log(const fs::path& app_data_dir) {
    fs::path folder = app_data_dir / "logs";
    std::error_code ignored;
    // The error can be ignored: if the folder is missing, opening the log fails next and is
    // reported there.
    fs::create_directories(folder, ignored);
    auto sink = GatewayLogSink::open(folder / "gateway.log");
    if (!sink) {
        stderr_line("[Gateway] Cannot create log file: " + sink.error());
        return nullptr;
    }
    stderr_line("[Gateway] Log file: " + quoted_path(folder / "gateway.log"));
    return std::make_shared<SharedGatewayLog>(std::move(sink).value());
}

void watch(std::shared_ptr<SidecarHolder> holder, std::shared_ptr<GatewayProcess> process,
           StartSettings settings) {
    // Blocks for the life of the process without the holder lock, so starts and stops can go on
    // meanwhile.
    ExitOutcome outcome = process->wait_and_collect();
    stderr_line("[Gateway] sidecar exited: " + outcome.describe());
    std::unique_lock lock(holder->mutex);
    // A stop takes its process out of the holder; a start after that stop clears `stopped` again.
    bool taken_by_stop = holder->child != process;
    // Cleared only while the holder still names this process; after a stop and a new start it
    // names the newer one, which must stay.
    if (!taken_by_stop) holder->child.reset();
    if (holder->stopped || taken_by_stop) {
        stderr_line("[Gateway] sidecar stopped intentionally, no restart");
        return;
    }
    if (outcome.clean_exit()) {
        stderr_line("[Gateway] sidecar exited normally (exit code 0), no restart");
        return;
    }
    stderr_line("[Gateway] sidecar crashed, restarting in 2s...");
    // The count is compared because `stopped` alone could miss a stop: with 4 here, a stop during
    // the pause makes it 5, and a start right after clears `stopped` but leaves the 5. wait_for()
    // gives up the lock during the pause, which is what lets them in.
    std::uint64_t stops_before = holder->stop_count;
    if (holder->stop_requested.wait_for(lock, restart_pause, [&] { return holder->stop_count != stops_before; })) {
        stderr_line("[Gateway] sidecar stopped intentionally, no restart");
        return;
    }
    // If a start came in during the pause without a stop, the holder has a child and this call
    // returns at once without a second process. A failed restart is not tried again.
    auto restarted = start_locked(holder, settings);
    if (!restarted) {
        stderr_line("[Gateway] auto-restart failed: " + restarted.error());
        return;
    }
    stderr_line("[Gateway] sidecar restarted successfully");
}

// The caller holds the holder lock for the whole start.
Result<void> start_locked(const std::shared_ptr<SidecarHolder>& holder, const StartSettings& settings) {
    if (holder->child) {
        stderr_line("[Gateway] sidecar already running");
        return {};
    }
    // No step touches the holder until the spawn has succeeded, so a failed start leaves its state
    // as it was.
    auto layout = KESTRINE_TRY(prepare_runtimes(settings));
    KESTRINE_TRY(provide_gateway_config(layout));
    auto spawned = GatewayProcess::spawn(gateway_command(layout));
    if (!spawned) return fail("启动 Gateway 失败: " + spawned.error());
    auto log = open_gateway_log(layout.app_data_dir);
    // The forwarders run even without a log: a pipe nobody reads would fill up and block the
    // gateway in its next write.
    spawn_stdout_forwarder(std::move(spawned.value().stdout_pipe), log);
    spawn_stderr_forwarder(std::move(spawned.value().stderr_pipe), log);
    holder->child = spawned.value().process;
    holder->stopped = false;
    stderr_line("[Gateway] sidecar started");
    // The process may have ended already, but watch() then waits for the lock held here, so it
    // finds the child in the holder.
    spawn_detached([holder, process = holder->child, settings] { watch(holder, process, settings); });
    return {};
}

Result<void> stop_locked(SidecarHolder& holder) {
    // Done even when no child is present, since a watcher may be in its restart pause with the
    // holder empty.
    holder.stopped = true;
    ++holder.stop_count;
    holder.stop_requested.notify_all();
    std::shared_ptr<GatewayProcess> child = std::move(holder.child);
    holder.child.reset();
    if (!child) return {};
    child->kill_group();
    // Waits for the end only; the status is left to watch(), which collects it without needing the
    // holder lock held here. When this returns, the old process is no longer running and a new
    // start can follow.
    child->wait_until_ended();
    stderr_line("[Gateway] sidecar stopped (pid=" + std::to_string(child->pid()) + ")");
    return {};
}

}  // namespace

}  // namespace gateway

std::optional<std::uint32_t> GatewaySidecar::running_pid() const {
    // Gives nothing during the pause before a restart. A process that has just ended is still
    // reported until its watcher gets the lock.
    std::lock_guard lock(holder_->mutex);
    if (!holder_->child) return std::nullopt;
    return holder_->child->pid();
}

Result<void> start_gateway_sidecar(Application& app) {
    auto* sidecar = app.state().get<GatewaySidecar>();
    if (!sidecar) return fail("the gateway state is not registered");
    std::lock_guard lock(sidecar->holder()->mutex);
    // The paths and version are copied into the settings, and automatic restarts reuse that copy
    // without asking the application again.
    return gateway::start_locked(sidecar->holder(), {app.paths(), app.context().package.version});
}

Result<void> stop_gateway_sidecar(Application& app) {
    auto* sidecar = app.state().get<GatewaySidecar>();
    if (!sidecar) return fail("the gateway state is not registered");
    std::lock_guard lock(sidecar->holder()->mutex);
    return gateway::stop_locked(*sidecar->holder());
}

}  // namespace kestrine
