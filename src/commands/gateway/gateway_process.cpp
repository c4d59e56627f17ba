/*
 * Starts a child process with its output on pipes, and signals or collects it without hitting a
 * process that reused its id. spawn() hands fork_gateway() to one long-lived thread; the forked
 * child sets itself up in exec_child() and reports a failure through a third pipe, which closes
 * without data when the exec succeeds. From then on a pidfd serves for waiting. wait_and_collect()
 * first waits without collecting, then clears the group, collects the status and sets collected_
 * under the mutex that kill_group() also takes, so a later kill does nothing.
 */
#include "commands/gateway/gateway_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>

#include "commands/gateway/detached_thread.hpp"
#include "commands/gateway/gateway_text.hpp"

namespace kestrine::gateway {

namespace {

// Children are forked from this one thread, which lives as long as the process:
// a parent-death signal fires when the thread that forked the child ends, not
// when the process does.
class ForkThread {
public:
    static ForkThread& instance() {
        static ForkThread* thread = new ForkThread;  // never destroyed: it must outlive every child
        return *thread;
    }

    // Blocks the caller until the fork thread has run the job; an exception from the job comes out
    // of get(). A job must not call run() itself: the one thread that could serve it would be
    // waiting for it.
    template <class Job>
    auto run(Job job) {
        std::packaged_task<decltype(job())()> task(std::move(job));
        auto outcome = task.get_future();
        {
            std::lock_guard lock(mutex_);
            // std::function needs a copyable target and a packaged_task can only be moved, so the
            // queue gets a reference to the local task.
            jobs_.emplace_back([&task] { task(); });
        }
        ready_.notify_one();
        return outcome.get();
    }

private:
    ForkThread() { spawn_detached([this] { serve(); }); }

    void serve() {
        for (;;) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !jobs_.empty(); });
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            // Released before the job runs, so other callers can queue theirs while a fork waits
            // for its child's report.
            lock.unlock();
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
};

// Through syscall(): the C library's own declarations of these lack C linkage for C++.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int send_signal_by_pidfd(int pidfd, int signal_number) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal_number, nullptr, 0));
}

// Everything the child needs, prepared before the fork: after it only
// async-signal-safe calls are allowed.
struct ChildPlan {
    const char* program;
    std::vector<char*> argv;
    std::vector<char*> envp;
    const char* working_dir;
    pid_t host_pid;
    // report_write stays open until the exec: if it is 9, exec_child() closes 3 to 8 and 10
    // upward.
    int stdout_write, stderr_write, report_write;
};

// The pointers lead into `texts`, which must stay alive and unchanged while they are used. The
// closing null is the end mark that execve() expects.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

[[noreturn]] void report_and_exit(int report_fd) {
    // Taken first, because write() may overwrite errno.
    int error = errno;
    (void)!::write(report_fd, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void exec_child(const ChildPlan& plan) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != plan.host_pid) ::_exit(127);  // the host ended before the signal was armed
    if (::dup2(plan.stdout_write, STDOUT_FILENO) < 0 || ::dup2(plan.stderr_write, STDERR_FILENO) < 0)
        report_and_exit(plan.report_write);
    // An ignored signal stays ignored across an exec, so the host's choices would otherwise pass
    // to the gateway. The calls for SIGKILL and SIGSTOP fail, which does no harm as their action
    // is the default anyway.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        ::sigaction(signal_number, &default_action, nullptr);
    // The signal mask survives an exec too; a signal blocked in the forking thread would stay
    // blocked in the gateway.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::syscall(SYS_close_range, 3u, static_cast<unsigned>(plan.report_write - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(plan.report_write + 1), ~0u, 0u);
    // The folder changes before the exec, so a relative program path is resolved against
    // working_dir. execve() does not search PATH.
    if (::chdir(plan.working_dir) != 0) report_and_exit(plan.report_write);
    ::execve(plan.program, plan.argv.data(), plan.envp.data());
    report_and_exit(plan.report_write);
}

struct Pipe {
    UniqueFd read, write;
};

Result<Pipe> make_pipe() {
    int ends[2];
    // Close-on-exec is what turns a successful exec into end of file on the report pipe. The
    // output pipes reach the program only as the dup2() copies, which do not carry the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// The error number the child reported before its exec, or 0 once the exec succeeded.
int read_child_report(int report_read) {
    int error = 0;
    for (;;) {
        ssize_t count = ::read(report_read, &error, sizeof error);
        if (count < 0 && errno == EINTR) continue;
        return count == sizeof error ? error : 0;
    }
}

Result<SpawnedGateway> fork_gateway(const LaunchCommand& command) {
    auto out = make_pipe(), err = make_pipe(), report = make_pipe();
    for (auto* made : {&out, &err, &report})
        if (!*made) return made->take_error();
    std::vector<std::string> argv_texts{command.program.string()};
    argv_texts.insert(argv_texts.end(), command.arguments.begin(), command.arguments.end());
    std::vector<std::string> env_texts = command.environment;
    std::string program = command.program.string(), working_dir = command.working_dir.string();
    // The plan points into the local strings above; after the fork the child reads them from its
    // own copy of the memory. getpid() is taken here, in the host, for the child to compare with
    // its parent's id.
    ChildPlan plan{program.c_str(), c_strings(argv_texts), c_strings(env_texts), working_dir.c_str(), ::getpid(),
                   out.value().write.get(), err.value().write.get(), report.value().write.get()};

    pid_t pid = ::fork();
    if (pid < 0) return fail(os_error_text(errno));
    if (pid == 0) exec_child(plan);
    ::setpgid(pid, pid);  // also here, so that no group signal can come before the child's own call
    // The write ends must be closed here before the report is read: while this process holds one,
    // the read below could never see end of file, nor could the later readers of the two output
    // pipes.
    out.value().write.reset();
    err.value().write.reset();
    report.value().write.reset();
    if (int error = read_child_report(report.value().read.get())) {
        ::waitpid(pid, nullptr, 0);
        return fail(os_error_text(error));
    }
    // The child has not been collected yet, so its id still belongs to it even if it has already
    // ended.
    int pidfd = open_pidfd(pid);
    if (pidfd < 0) {
        // Saved before kill() and waitpid() can change errno. Without a pidfd the process could
        // not be managed, so it is ended and collected here.
        int error = errno;
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return fail(os_error_text(error));
    }
    return SpawnedGateway{std::make_shared<GatewayProcess>(pid, UniqueFd(pidfd)), std::move(out.value().read),
                          std::move(err.value().read)};
}

int wait_for_exit(int pidfd, siginfo_t& info, int options) {
    for (;;) {
        int status = ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | options);
        if (status == 0 || errno != EINTR) return status == 0 ? 0 : errno;
    }
}

ExitOutcome outcome_of(const siginfo_t& info) {
    // The other ends WEXITED reports are death by signal with or without a core dump; in both
    // si_status holds the signal number.
    if (info.si_code == CLD_EXITED) return {ExitOutcome::Kind::Exited, info.si_status};
    return {ExitOutcome::Kind::Signalled, info.si_status};
}

}  // namespace

std::string ExitOutcome::describe() const {
    switch (kind) {
    case Kind::Exited: return "exit status: " + std::to_string(value);
    case Kind::Signalled: {
        // The abbreviation comes without "SIG" and is null for an unknown number: 9 gives "signal:
        // 9 (SIGKILL)".
        const char* name = ::sigabbrev_np(value);
        return "signal: " + std::to_string(value) + (name ? std::string(" (SIG") + name + ")" : std::string());
    }
    case Kind::WaitFailed: return "wait failed: " + os_error_text(value);
    }
    return {};
}

Result<SpawnedGateway> GatewayProcess::spawn(const LaunchCommand& command) {
    return ForkThread::instance().run([&command] { return fork_gateway(command); });
}

void GatewayProcess::kill_group() {
    std::lock_guard lock(collect_mutex_);
    if (collected_) return;
    // The pidfd reaches the process itself even if it has moved to another group; the group signal
    // reaches the helpers it started.
    send_signal_by_pidfd(pidfd_.get(), SIGKILL);
    ::kill(-pid_, SIGKILL);
}

void GatewayProcess::wait_until_ended() const {
    // A pidfd becomes readable when its process ends. Polling collects nothing, so this can run
    // beside wait_and_collect() on another thread.
    pollfd ended{pidfd_.get(), POLLIN, 0};
    while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
}

ExitOutcome GatewayProcess::wait_and_collect() {
    siginfo_t info{};
    // This long wait runs without the lock; holding it would keep kill_group() from ending the
    // very process being waited for. WNOWAIT leaves the status, and with it the process id, in
    // place.
    int error = wait_for_exit(pidfd_.get(), info, WNOWAIT);
    std::lock_guard lock(collect_mutex_);
    if (error == 0) {
        // Until the status is collected the group's id cannot be reused, so this reaches only the gateway's own helpers.
        ::kill(-pid_, SIGKILL);
        error = wait_for_exit(pidfd_.get(), info, 0);
    }
    // Set after a failed wait as well, since the id can then no longer be relied on for a signal.
    collected_ = true;
    if (error != 0) return {ExitOutcome::Kind::WaitFailed, error};
    return outcome_of(info);
}

}  // namespace kestrine::gateway
