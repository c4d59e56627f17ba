/*
 * Opens a pseudo-terminal pair, starts a program on its slave side and then signals and reaps that
 * program. open_pty yields the master and the slave's path; spawn_on_pty hands that path to
 * SpawnSetup, whose file actions open it inside the child. The resulting ChildProcess holds both a
 * process id and a pidfd: single-process signals and waiting use the pidfd, group kills use the
 * id. Since wait reaps the child, kill_group has to come before it.
 */
#include "commands/terminal/pseudo_terminal.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>

#include "commands/file/os_error.hpp"

namespace kestrine::terminal {

namespace {

using file::os_error_text;

// Reads errno, so it has to follow the failed call before anything else can change it. ptsname_r
// and the posix_spawn family return their error number instead, and those go straight to
// os_error_text.
Error last_error() { return fail(os_error_text(errno)); }

// The pointers borrow from `texts`, which must stay alive and unchanged while they are in use. Two
// texts give three pointers, the last one null, which is how posix_spawn finds the end.
std::vector<char*> null_terminated(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

Result<UniqueFd> open_pidfd(pid_t pid) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // always close-on-exec
    if (fd < 0) return last_error();
    return UniqueFd(fd);
}

void send_signal(const UniqueFd& pidfd, int signal) {
    if (pidfd.valid()) ::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0);
}

// Owns the spawn attributes and file actions for the length of one spawn.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The child runs these in order after becoming a session leader.
    int prepare(const std::string& slave_path, const std::string& directory) {
        // Ignored signals and the signal mask survive an exec. Resetting every signal to its
        // default and emptying the mask keeps the host's settings from reaching the program, which
        // might otherwise never see a hang-up.
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        if (int e = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                                                  POSIX_SPAWN_SETSIGMASK))
            return e;
        if (int e = ::posix_spawnattr_setsigdefault(&attributes_, &all)) return e;
        if (int e = ::posix_spawnattr_setsigmask(&attributes_, &none)) return e;
        if (int e = ::posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str())) return e;
        // A session leader without a terminal that opens one gains it as its controlling terminal.
        if (int e = ::posix_spawn_file_actions_addopen(&actions_, 0, slave_path.c_str(), O_RDWR, 0)) return e;
        // Descriptor 0 must be open before it is copied to 1 and 2, and closing starts at 3 so
        // that these three survive.
        if (int e = ::posix_spawn_file_actions_adddup2(&actions_, 0, 1)) return e;
        if (int e = ::posix_spawn_file_actions_adddup2(&actions_, 0, 2)) return e;
        return ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

}  // namespace

Result<PtyPair> open_pty(TerminalSize size) {
    // O_NOCTTY keeps the new terminal from becoming the host's own controlling terminal.
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.valid()) return last_error();
    // The slave side cannot be opened until the master has been unlocked, so both calls precede
    // handing out its path.
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return last_error();
    std::array<char, 128> name{};
    if (int e = ::ptsname_r(master.get(), name.data(), name.size())) return fail(os_error_text(e));
    PtyPair pair{std::move(master), name.data()};
    KESTRINE_TRY(set_pty_size(pair.master, size));
    return pair;
}

Result<UniqueFd> duplicate(const UniqueFd& fd) {
    UniqueFd copy(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!copy.valid()) return last_error();
    return copy;
}

Result<void> set_pty_size(const UniqueFd& master, TerminalSize size) {
    winsize window{};
    window.ws_row = size.rows;
    window.ws_col = size.cols;
    if (::ioctl(master.get(), TIOCSWINSZ, &window) != 0) return last_error();
    return {};
}

Result<void> set_nonblocking(const UniqueFd& fd) {
    // F_SETFL replaces the whole set of status flags, so the current ones are read first and kept.
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return last_error();
    return {};
}

void ProcessSignaller::hang_up() const { send_signal(pidfd_, SIGHUP); }

void ChildProcess::hang_up() const { send_signal(pidfd_, SIGHUP); }

// The signaller gets its own duplicate of the pidfd, so it stays usable after this object is gone.
Result<ProcessSignaller> ChildProcess::signaller() const {
    auto copy = KESTRINE_TRY(duplicate(pidfd_));
    return ProcessSignaller(std::move(copy));
}

std::optional<std::uint32_t> ChildProcess::wait() {
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED) == 0) break;
        // A signal handled by this thread only interrupts the wait, which then starts again; other
        // errors end it without a status.
        if (errno != EINTR) return std::nullopt;
    }
    // A program that exits with 3 gives 3. One killed by SIGKILL gives 1, the same as a plain exit
    // with 1.
    if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status & 0xff);
    return 1;
}

// Not yet waited for, so the id still names this program and its group.
void ChildProcess::kill_group() const { ::kill(-pid_, SIGKILL); }

void ChildProcess::terminate() {
    // Reaches the program alone, not its group as kill_group does; the wait that follows reaps it
    // so that no zombie stays behind.
    send_signal(pidfd_, SIGKILL);
    (void)wait();
}

Result<ChildProcess> spawn_on_pty(const PtyPair& pty, const PtyCommand& command) {
    SpawnSetup setup;
    if (int e = setup.prepare(pty.slave_path, command.directory)) return fail(os_error_text(e));
    // Both pointer arrays have to last until posix_spawn returns, hence the named locals.
    auto arguments = null_terminated(command.arguments);
    auto environment = null_terminated(command.environment);
    pid_t pid = 0;
    if (int e = ::posix_spawn(&pid, command.program.c_str(), setup.actions(), setup.attributes(), arguments.data(),
                              environment.data()))
        return fail(os_error_text(e));
    // Not yet waited for, so the id cannot have been reused.
    auto pidfd = open_pidfd(pid);
    // Without a pidfd no ChildProcess can be made to own the program, so it is killed and reaped
    // here by its id before the error goes back.
    if (!pidfd) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // The error was captured when the pidfd failed to open, so the calls above cannot
        // overwrite it.
        return pidfd.take_error();
    }
    return ChildProcess(pid, std::move(pidfd).value());
}

}  // namespace kestrine::terminal
