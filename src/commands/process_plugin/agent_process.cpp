/*
 * Starts an agent as the leader of its own process group, collects its standard output up to a cap
 * and waits for it with an optional time limit. The group's id is the child's pid, so one signal
 * reaches the agent and the descendants that stay in the group. RunningGroups can end all recorded
 * groups at once, and an id leaves it before the child is reaped. read_output works on the pipe
 * alone, while wait works on the pidfd and the group.
 */
#include "commands/process_plugin/agent_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "commands/file/os_error.hpp"
#include "platform/text.hpp"

extern char** environ;

namespace kestrine::process_plugin {

using file::os_error_text;

void RunningGroups::end_all() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // A negative pid makes kill signal the whole group.
    for (pid_t group : groups_) ::kill(-group, SIGKILL);
    groups_.clear();
}

// Called before the child is reaped: until then its pid cannot be reused, afterwards the number
// could name a foreign group that end_all would kill.
void RunningGroups::forget(pid_t group) {
    std::lock_guard lock(mutex_);
    groups_.erase(group);
}

void RunningGroups::end(pid_t group) {
    std::lock_guard lock(mutex_);
    ::kill(-group, SIGKILL);
    groups_.erase(group);
}

namespace {

Result<void> check_working_folder(const std::string& cwd) {
    if (!std::filesystem::path(cwd).is_absolute()) return fail("the working folder must be an absolute path: " + cwd);
    struct stat info{};
    if (::stat(cwd.c_str(), &info) != 0) return fail(os_error_text(errno));
    if (!S_ISDIR(info.st_mode)) return fail(os_error_text(ENOTDIR));
    return {};
}

// posix_spawn's attribute and file-action records, released when dropped.
struct SpawnSettings {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;

    explicit SpawnSettings(int stdout_write) {
        posix_spawnattr_init(&attr);
        // The child gets a new group, default signal handling and an empty mask, so signals that
        // this process ignores or blocks are not ignored or blocked in the agent.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        posix_spawnattr_setpgroup(&attr, 0);
        sigset_t signals;
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attr, &signals);
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attr, &signals);
        posix_spawn_file_actions_init(&actions);
        // The copy on descriptor 1 survives exec, unlike the close-on-exec original. It must be
        // made before the closefrom below, which closes everything from 3 up.
        posix_spawn_file_actions_adddup2(&actions, stdout_write, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

Result<pid_t> spawn_child(const AgentCommand& command, int stdout_write) {
    SpawnSettings settings(stdout_write);
    posix_spawn_file_actions_addchdir_np(&settings.actions, command.cwd.c_str());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Returns the error number itself rather than setting errno. The program is taken as a path,
    // with no search in PATH.
    int error = ::posix_spawn(&pid, command.program.c_str(), &settings.actions, &settings.attr, argv.data(), environ);
    if (error != 0) return fail(os_error_text(error));
    return pid;
}

// Output split into lines and decoded, up to a cap; past it everything is
// still read but dropped, so the child never blocks on a full pipe.
class OutputText {
public:
    explicit OutputText(std::size_t cap) : cap_(cap) {}

    void feed(std::string_view bytes) {
        while (!collected_.truncated && !bytes.empty()) {
            auto newline = bytes.find('\n');
            pending_.append(bytes.substr(0, newline));
            if (newline == std::string_view::npos) break;
            bytes.remove_prefix(newline + 1);
            // Looked for in pending_, not in bytes, so a "\r\n" split between two reads is handled
            // too.
            if (pending_.ends_with('\r')) pending_.pop_back();
            add_line();
        }
        // A line that can no longer fit is cut now rather than held whole; past
        // the 3 bytes an unfinished sequence may take, decoding cannot affect what is kept.
        if (!collected_.truncated && pending_.size() > room() + 3) {
            append_capped(lossy_utf8(pending_));
            pending_.clear();
        }
    }

    CollectedOutput finish() && {
        // A last line without a newline gets one. With cap 3, "abc" becomes "abc\n", 4 bytes
        // against a room of 3, so "abc" is kept and truncated is set.
        if (!collected_.truncated && !pending_.empty()) add_line();
        return std::move(collected_);
    }

private:
    // Cannot wrap below zero, as append_capped does not let the text grow past cap_.
    std::size_t room() const { return cap_ - collected_.text.size(); }

    void add_line() {
        append_capped(lossy_utf8(pending_) + "\n");
        pending_.clear();
    }

    void append_capped(const std::string& text) {
        if (text.size() <= room()) {
            collected_.text += text;
            return;
        }
        // The cut steps back over continuation bytes: with room 2 and "aé\n" (61 C3 A9 0A) it
        // moves from 2 to 1, and "a" is kept.
        std::size_t cut = room();
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        collected_.text.append(text, 0, cut);
        collected_.truncated = true;
    }

    std::size_t cap_;
    std::string pending_;
    CollectedOutput collected_;
};

}  // namespace

Result<AgentProcess> AgentProcess::spawn(const AgentCommand& command, RunningGroups& groups) {
    KESTRINE_TRY(check_working_folder(command.cwd));
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    UniqueFd read_end(ends[0]), write_end(ends[1]);
    auto pid = KESTRINE_TRY(groups.start([&] { return spawn_child(command, write_end.get()); }));
    // With this copy open, read_output would never see the end of the output.
    write_end.reset();
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // Saved at once, since the steps below could change errno.
    int pidfd_error = errno;
    // Built before the pidfd is checked, so that on failure its destructor kills and reaps the
    // child already started.
    AgentProcess child(pid, std::move(read_end), std::move(pidfd), groups);
    if (!child.pidfd_.valid()) return fail(os_error_text(pidfd_error));
    return child;
}

AgentProcess::AgentProcess(pid_t pid, UniqueFd stdout_read, UniqueFd pidfd, RunningGroups& groups)
    : pid_(pid), stdout_(std::move(stdout_read)), pidfd_(std::move(pidfd)), groups_(&groups) {}

// The source's pid becomes -1, so its destructor neither kills nor reaps.
AgentProcess::AgentProcess(AgentProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdout_(std::move(other.stdout_)),
      pidfd_(std::move(other.pidfd_)),
      groups_(other.groups_) {}

AgentProcess::~AgentProcess() {
    if (pid_ < 0) return;
    end_group();
    (void)reap();
}

void AgentProcess::end_group() { groups_->end(pid_); }

// Gives the exit code, or no value when a signal ended the child. pid_ becomes -1 so that the
// destructor leaves the number alone afterwards.
Result<std::optional<int>> AgentProcess::reap() {
    int status = 0;
    pid_t reaped;
    do reaped = ::waitpid(pid_, &status, 0);
    while (reaped < 0 && errno == EINTR);
    pid_ = -1;
    if (reaped < 0) return fail(os_error_text(errno));
    if (WIFEXITED(status)) return std::optional<int>(WEXITSTATUS(status));
    return std::optional<int>();
}

// Blocks until the last holder of the pipe's write end has closed it, descendants included. A read
// error finishes the output just as its end does.
CollectedOutput AgentProcess::read_output(std::size_t cap) {
    OutputText output(cap);
    char buffer[64 * 1024];
    while (true) {
        ssize_t n = ::read(stdout_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    stdout_.reset();
    return std::move(output).finish();
}

// A timeout of zero or less waits without limit: poll gets -1 and returns on exit or error.
Result<ChildExit> AgentProcess::wait(std::chrono::seconds timeout) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + timeout;
    while (true) {
        int wait_ms = -1;
        if (timeout.count() > 0) {
            // Rounded up, so the last fraction of a millisecond does not become a poll of 0 that
            // spins until the deadline. A wait longer than INT_MAX milliseconds takes several
            // polls.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
            wait_ms = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
        }
        pollfd exited{.fd = pidfd_.get(), .events = POLLIN, .revents = 0};
        int ready = ::poll(&exited, 1, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return fail(os_error_text(errno));
        if (ready > 0) {
            groups_->forget(pid_);
            auto exit_code = KESTRINE_TRY(reap());
            return ChildExit{.timed_out = false, .exit_code = exit_code};
        }
        if (clock::now() >= deadline) {
            end_group();
            (void)reap();
            return ChildExit{.timed_out = true, .exit_code = std::nullopt};
        }
    }
}

}  // namespace kestrine::process_plugin
