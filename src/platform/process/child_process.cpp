/*
 * Runs child processes and serves all their pipes from one poll loop on the calling thread.
 * run_children makes a RunningChild for each spec and starts them, then serve_until_finished polls
 * their descriptors and hands each ready one back to its child. A child finishes normally once its
 * exit is reaped and its pipes are closed; a failed start, a time-out or a read error finishes it
 * at once. The specs are held by reference and must outlive the run.
 */
#include "platform/process/child_process.hpp"

#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
// This glibc's header declares its functions without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/nul_text.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace kestrine::process {

namespace {

constexpr std::size_t io_chunk = 64 * 1024;
// How often a child's exit is looked for when the kernel offers no pidfd.
constexpr auto exit_check_interval = std::chrono::milliseconds(10);

// Both ends close on exec, so children started meanwhile by other threads do not hold them.
int make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return errno;
    read_end = UniqueFd(ends[0]);
    write_end = UniqueFd(ends[1]);
    return 0;
}

// Used on the parent's ends only. The two ends of a pipe have separate status flags, so the
// child's end still blocks, as programs expect.
void set_nonblocking(const UniqueFd& fd) {
    int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0) fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

// The spawn call takes C strings, which end at the first NUL, so such a text would otherwise reach
// the child cut short.
bool any_text_holds_nul(const ChildSpec& spec) {
    auto any_of = [](const std::vector<std::string>& texts) {
        return std::any_of(texts.begin(), texts.end(), [](const std::string& text) { return holds_nul(text); });
    };
    return holds_nul(spec.program) || holds_nul(spec.working_dir) || any_of(spec.args) || any_of(spec.environment);
}

// Own process group, every signal at its default, nothing blocked.
class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        // Group 0 makes the child the leader of a new group whose id is its own pid; abandon
        // relies on that when it signals -pid_.
        posix_spawnattr_setpgroup(&attributes_, 0);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Records the first error of the actions added, so they are checked once.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    void open_null(int target) { note(posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_RDONLY, 0)); }
    void dup_to(const UniqueFd& from, int target) { note(posix_spawn_file_actions_adddup2(&actions_, from.get(), target)); }
    void close_from(int first) { note(posix_spawn_file_actions_addclosefrom_np(&actions_, first)); }
    void change_dir(const std::string& dir) { note(posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str())); }
    int error() const { return error_; }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    void note(int error) {
        if (error_ == 0) error_ = error;
    }
    posix_spawn_file_actions_t actions_;
    int error_ = 0;
};

// The pointers borrow from the strings, which must stay alive and unchanged until the spawn has
// returned. The closing null ends the array, as exec requires: first "ls" with texts {"-l"} gives
// "ls", "-l", null.
std::vector<char*> pointer_list(const std::vector<std::string>& texts, const std::string* first = nullptr) {
    std::vector<char*> pointers;
    if (first) pointers.push_back(const_cast<char*>(first->c_str()));
    for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// waitpid is called here without WUNTRACED or WCONTINUED, so a status is either a death by signal
// or an exit. On Linux a raw status of 256 gives code 1, and 9 gives signaled with code 9.
ExitStatus decode_wait_status(int status) {
    if (WIFSIGNALED(status)) return {.signaled = true, .code = WTERMSIG(status), .core_dumped = WCOREDUMP(status) != 0};
    return {.signaled = false, .code = WEXITSTATUS(status)};
}

// A child that was killed is reaped in the background, so the caller need not wait for it.
void reap_later(pid_t pid) {
    auto reap = [pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    };
    try {
        std::thread(reap).detach();
    } catch (const std::system_error&) {
        // With no thread to be had, the wait happens here; the child has just been sent SIGKILL,
        // so it is normally brief.
        reap();
    }
}

// One child from spawn to result. exited_ means that no process is left for this object to reap,
// finished_ that run_ holds the final result, and a valid descriptor that its stream is still
// open.
class RunningChild {
public:
    explicit RunningChild(const ChildSpec& spec) : spec_(spec) {}

    void start() {
        int error = spawn();
        if (error != 0) finish_with(ChildFailure{ChildFailure::Kind::start, error});
    }

    bool finished() const { return finished_; }
    ChildRun take_run() { return std::move(run_); }
    Clock::time_point deadline() const { return spec_.deadline; }
    // Without a pidfd no descriptor reports the exit, so the loop has to ask waitpid at intervals.
    bool watches_exit_without_pidfd() const { return !finished_ && !exited_ && !pidfd_.valid(); }

    // The descriptors to poll, tagged with this child and their role.
    void add_poll_entries(std::vector<pollfd>& entries, std::vector<std::pair<RunningChild*, int>>& owners) {
        // Both vectors grow in step, so entries[i] belongs to owners[i]. The role is the child's
        // own descriptor number, or -1 for the pidfd.
        auto add = [&](const UniqueFd& fd, short events, int role) {
            if (!fd.valid()) return;
            entries.push_back({fd.get(), events, 0});
            owners.emplace_back(this, role);
        };
        add(in_, POLLOUT, STDIN_FILENO);
        add(out_, POLLIN, STDOUT_FILENO);
        add(err_, POLLIN, STDERR_FILENO);
        if (!exited_) add(pidfd_, POLLIN, -1);
    }

    void serve(int role) {
        // An earlier entry of the same poll round may have abandoned this child and closed its
        // descriptors, which makes its remaining entries stale.
        if (finished_) return;
        if (role == STDIN_FILENO) write_input();
        else if (role == STDOUT_FILENO) read_into(out_, run_.output.out, run_.output.out_cut);
        else if (role == STDERR_FILENO) read_into(err_, run_.output.err, run_.output.err_cut);
        else check_exit();
    }

    void check_exit() {
        if (finished_ || exited_) return;
        int status = 0;
        // WNOHANG gives 0 while the child still runs; nothing changes then, and a later round asks
        // again.
        pid_t reaped = waitpid(pid_, &status, WNOHANG);
        if (reaped == pid_) {
            exited_ = true;
            run_.output.status = decode_wait_status(status);
            pidfd_.reset();
        } else if (reaped < 0 && errno != EINTR) {
            exited_ = true;  // nothing left to reap
            abandon(ChildFailure{ChildFailure::Kind::wait, errno});
        }
    }

    void finish_if_done() {
        // Exit alone is not the end: unread output may remain in the pipes, and a grandchild that
        // inherited them can hold them open. The run then lasts until end of file or the deadline.
        if (finished_ || !exited_ || out_.valid() || err_.valid() || in_.valid()) return;
        // A failed write does not stop the reading. It is kept until this point and then takes the
        // place of the status and output.
        if (write_error_ != 0) finish_with(ChildFailure{ChildFailure::Kind::write, write_error_});
        else finished_ = true;
    }

    void time_out() { abandon(ChildFailure{ChildFailure::Kind::timed_out, 0}); }

    // Ends the run before the child has finished: the whole group is killed.
    void abandon(ChildFailure failure) {
        if (pid_ > 0) {
            // The negative pid addresses the whole group, so descendants that stayed in it are
            // killed too.
            kill(-pid_, SIGKILL);
            if (!exited_) reap_later(pid_);
        }
        exited_ = true;
        finish_with(failure);
    }

private:
    int spawn() {
        if (any_text_holds_nul(spec_)) return EINVAL;
        // Whatever is not moved out closes on return, including the parent's copies of the child's
        // ends. If out_write stayed open here, out_ would never reach end of file.
        UniqueFd in_read, in_write, out_read, out_write, err_read, err_write;
        if (spec_.input) {
            if (int error = make_pipe(in_read, in_write)) return error;
        }
        if (int error = make_pipe(out_read, out_write)) return error;
        if (int error = make_pipe(err_read, err_write)) return error;

        FileActions actions;
        if (spec_.input) actions.dup_to(in_read, STDIN_FILENO);
        else actions.open_null(STDIN_FILENO);
        actions.dup_to(out_write, STDOUT_FILENO);
        actions.dup_to(err_write, STDERR_FILENO);
        // Actions run in the order added, and this one must follow the dup2 actions, which need
        // the pipe ends still open. Their copies on 0 to 2 do not inherit O_CLOEXEC and so survive
        // the exec.
        actions.close_from(STDERR_FILENO + 1);
        if (!spec_.working_dir.empty()) actions.change_dir(spec_.working_dir);
        if (actions.error() != 0) return actions.error();

        SpawnAttributes attributes;
        auto argv = pointer_list(spec_.args, &spec_.program);
        auto envp = pointer_list(spec_.environment);
        // The error number is the return value, not errno. glibc also reports a failed chdir or
        // exec in the child this way, so a missing program is a start failure and not an exit
        // status.
        if (int error = posix_spawnp(&pid_, spec_.program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data()))
            return error;

        in_ = std::move(in_write);
        out_ = std::move(out_read);
        err_ = std::move(err_read);
        for (const UniqueFd* fd : {&in_, &out_, &err_})
            if (fd->valid()) set_nonblocking(*fd);
        pidfd_ = UniqueFd(pidfd_open(pid_, 0));
        // Empty input closes the pipe at once, so the child reads end of file. write_input would
        // take its zero-length write for one that makes no progress and record EIO.
        if (spec_.input && spec_.input->empty()) in_.reset();
        return 0;
    }

    void write_input() {
        const std::string& input = *spec_.input;
        // For 150000 bytes the pieces offered are 65536, 65536 and 18928 if the pipe takes each
        // whole; when it takes less, written_ advances by that much only.
        std::size_t size = std::min(input.size() - written_, io_chunk);
        ssize_t n = ::write(in_.get(), input.data() + written_, size);
        if (n > 0) {
            written_ += static_cast<std::size_t>(n);
            // Closing is what tells the child that its input has ended; a program that reads to
            // the end would otherwise wait for more.
            if (written_ == input.size()) in_.reset();
            return;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // A write that makes no progress is as failed as one that errs.
        write_error_ = n < 0 ? errno : EIO;
        in_.reset();
    }

    void read_into(UniqueFd& fd, std::string& kept, bool& cut) {
        char buffer[io_chunk];
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            // The inner min keeps the unsigned subtraction from wrapping. With keep_limit 100 and
            // 90 bytes kept, a read of 30 appends 10 and sets cut.
            std::size_t room = spec_.keep_limit - std::min(spec_.keep_limit, kept.size());
            std::size_t take = std::min(room, static_cast<std::size_t>(n));
            kept.append(buffer, take);
            if (take < static_cast<std::size_t>(n)) cut = true;
        } else if (n == 0) {
            fd.reset();
        } else if (errno != EAGAIN && errno != EINTR) {
            abandon(ChildFailure{ChildFailure::Kind::read, errno});
        }
    }

    // Replaces run_ as a whole, so a failure never comes with partial output.
    void finish_with(ChildFailure failure) {
        in_.reset();
        out_.reset();
        err_.reset();
        pidfd_.reset();
        run_ = ChildRun{.failure = failure};
        finished_ = true;
    }

    const ChildSpec& spec_;
    pid_t pid_ = -1;
    UniqueFd in_, out_, err_, pidfd_;
    std::size_t written_ = 0;
    int write_error_ = 0;
    bool exited_ = false;
    bool finished_ = false;
    ChildRun run_;
};

int poll_timeout_ms(const std::vector<RunningChild>& children) {
    auto nearest = Clock::time_point::max();
    bool exit_check_due = false;
    for (const auto& child : children) {
        if (child.finished()) continue;
        nearest = std::min(nearest, child.deadline());
        exit_check_due = exit_check_due || child.watches_exit_without_pidfd();
    }
    if (exit_check_due) nearest = std::min(nearest, Clock::now() + exit_check_interval);
    // No deadline and no exit check to keep: poll may wait until a descriptor is ready.
    if (nearest == Clock::time_point::max()) return -1;
    // Rounding up turns 0.4 ms into 1, where rounding down would make poll spin on 0 until the
    // deadline. The cap of one hour keeps the value within int and costs only an extra turn of the
    // loop.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

void serve_until_finished(std::vector<RunningChild>& children) {
    auto unfinished = [&] {
        return std::any_of(children.begin(), children.end(), [](const RunningChild& c) { return !c.finished(); });
    };
    std::vector<pollfd> entries;
    std::vector<std::pair<RunningChild*, int>> owners;
    while (true) {
        // Deadlines are checked before every poll, so a child whose pipes are constantly ready is
        // still stopped.
        auto now = Clock::now();
        for (auto& child : children)
            if (!child.finished() && now >= child.deadline()) child.time_out();
        if (!unfinished()) break;

        entries.clear();
        owners.clear();
        for (auto& child : children)
            if (!child.finished()) child.add_poll_entries(entries, owners);
        int ready = poll(entries.data(), entries.size(), poll_timeout_ms(children));
        // EINTR only leads to another round. Other poll errors concern the whole set, so every
        // unfinished child is ended with the same failure.
        if (ready < 0 && errno != EINTR) {
            ChildFailure failure{ChildFailure::Kind::read, errno};
            for (auto& child : children)
                if (!child.finished()) child.abandon(failure);
            break;
        }
        // Hang-ups and errors are reported without being asked for, so any non-zero revents is
        // served; the read or write then meets the end or the error itself.
        for (std::size_t i = 0; ready > 0 && i < entries.size(); ++i)
            if (entries[i].revents != 0) owners[i].first->serve(owners[i].second);
        for (auto& child : children) {
            if (child.watches_exit_without_pidfd()) child.check_exit();
            child.finish_if_done();
        }
    }
}

}  // namespace

// An ignored signal stays ignored across exec, so children would inherit this process-wide setting
// if SpawnAttributes did not put the default back.
void ignore_sigpipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

std::vector<std::string> current_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::string system_error_text(int error_number) {
    return std::generic_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

std::string ExitStatus::text() const {
    if (!signaled) return "exit status: " + std::to_string(code);
    std::string text = "signal: " + std::to_string(code);
    // The short name comes without its prefix, "KILL" for 9, and is null for a number that has
    // none; the text then shows the number alone.
    if (const char* name = sigabbrev_np(code)) text += std::string(" (SIG") + name + ")";
    if (core_dumped) text += " (core dumped)";
    return text;
}

// The braces copy spec into a temporary vector that lives until the end of this expression, which
// covers the whole run.
ChildRun run_child(const ChildSpec& spec) { return std::move(run_children({spec}).front()); }

std::vector<ChildRun> run_children(const std::vector<ChildSpec>& specs) {
    std::vector<RunningChild> children;
    // The poll loop keeps pointers to these elements, so the vector must not grow once serving has
    // begun.
    children.reserve(specs.size());
    for (const auto& spec : specs) children.emplace_back(spec);
    for (auto& child : children) child.start();
    serve_until_finished(children);
    std::vector<ChildRun> runs;
    runs.reserve(children.size());
    for (auto& child : children) runs.push_back(child.take_run());
    return runs;
}

}  // namespace kestrine::process
