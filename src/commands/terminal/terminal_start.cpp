/*
 * Turns a request for a terminal into a running shell with a thread that serves it. Folder,
 * program and environment are worked out first, without the registry lock; the terminal is then
 * opened and the shell spawned and registered under it. The registered session keeps one terminal
 * descriptor, while the thread receives a second one, the child and a share of the input queue. If
 * the thread cannot start, the registration is undone and the shell killed.
 */
#include "commands/terminal/terminal_start.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "commands/file/path_text.hpp"
#include "commands/file/utf8_text.hpp"
#include "commands/terminal/session_thread.hpp"

extern char** environ;

namespace kestrine::terminal {

namespace {

// stat() follows symbolic links, so a link to a folder counts as one.
bool is_directory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_regular_file(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

Result<std::string> shell_directory(const std::optional<std::string>& cwd) {
    std::string candidate;
    // A missing or blank folder means the home directory. One that is given but does not exist is
    // an error, with no fallback to home.
    if (cwd && !file::is_blank(*cwd)) {
        candidate = *cwd;
    } else {
        const char* home = std::getenv("HOME");
        if (!home) return fail("Cannot determine the user's home directory");
        candidate = home;
    }
    // The system would read a path only up to a NUL byte: such a path names no folder.
    bool names_folder = candidate.find('\0') == std::string::npos && is_directory(candidate);
    // A relative path such as "projects" is refused even when it exists, since it would depend on
    // the host's own working directory. The value of HOME passes through the same test.
    if (!candidate.starts_with('/') || !names_folder)
        return fail("Terminal directory does not exist or is not absolute: " + lossy_utf8(candidate));
    return candidate;
}

std::string shell_program() {
    const char* shell = std::getenv("SHELL");
    // A bare name such as "zsh" is not searched for in PATH; it leads to /bin/sh.
    if (shell && shell[0] == '/' && is_regular_file(shell)) return shell;
    return "/bin/sh";
}

std::string login_shell() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The call returns 0 with a null `found` when the user has no entry, hence the separate test.
    // `pw_shell` points into `buffer`, so the result is copied into a string before the buffer
    // goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell &&
        found->pw_shell[0] != '\0')
        return found->pw_shell;
    return "/bin/sh";
}

// The host's environment with the terminal's type and colour depth.
std::vector<std::string> shell_environment() {
    std::vector<std::string> environment;
    bool has_shell = false;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Inherited values are left out because they are appended anew below; with two entries of
        // one name, getenv() in the shell would commonly find the first.
        if (text.starts_with("TERM=") || text.starts_with("COLORTERM=")) continue;
        has_shell = has_shell || text.starts_with("SHELL=");
        environment.emplace_back(text);
    }
    if (!has_shell) environment.push_back("SHELL=" + login_shell());
    environment.push_back("TERM=xterm-256color");
    environment.push_back("COLORTERM=truecolor");
    return environment;
}

std::string shell_name(const std::string& program) {
    auto name = file::final_name(program);
    return lossy_utf8(name ? *name : std::string_view(program));
}

// Carries what registration produced to the thread's start; `terminal` and `child` have a single
// owner and are moved on from here.
struct Spawned {
    std::shared_ptr<TerminalSession> session;
    UniqueFd terminal;
    std::shared_ptr<TerminalInput> input;
    ChildProcess child;
};

// Steps taken while the registry lock is held.
Result<Spawned> open_and_register(TerminalRegistry& registry, const std::string& id, const PtyCommand& command,
                                  TerminalSize size) {
    auto sessions = registry.sessions.lock();
    if (!sessions.usable()) return fail(std::string(registry_unavailable));
    if (sessions->contains(id)) return fail("Terminal already exists");
    // With 32 sessions registered, a 33rd is refused before a terminal is opened for it.
    if (sessions->size() >= session_limit) return fail("Close an existing terminal before opening more (limit: 32)");

    auto pty = KESTRINE_TRY(open_pty(size));
    auto terminal = KESTRINE_TRY(duplicate(pty.master));
    // write_some() writes while holding the input mutex, so a blocking descriptor would let a
    // shell that does not read stall each caller that queues input.
    KESTRINE_TRY(set_nonblocking(terminal));
    auto input = KESTRINE_TRY(TerminalInput::create());
    auto child = KESTRINE_TRY(spawn_on_pty(pty, command));
    auto killer = child.signaller();
    // A session without a signaller could not hang its shell up, so the child is ended here
    // instead of being registered.
    if (!killer) {
        child.terminate();
        return killer.take_error();
    }
    auto session = std::make_shared<TerminalSession>(std::move(pty.master), input,
                                                     std::move(killer).value());
    // Registration comes after the steps that return errors, so such a failure leaves the registry
    // as it was.
    sessions->emplace(id, session);
    return Spawned{std::move(session), std::move(terminal), std::move(input), std::move(child)};
}

// The session's thread could not start: nothing may stay registered or running.
// The shell has not been waited for, so `pid` still names it.
void abandon(TerminalRegistry& registry, const std::string& id, const std::shared_ptr<TerminalSession>& session,
             pid_t pid) {
    (void)remove_this_session(registry, id, session);
    // There is no session thread to enforce the grace period, so SIGKILL follows the hang-up at
    // once. It cannot be ignored, which lets the wait below end, and that wait keeps the shell
    // from staying behind as a zombie.
    session->stop();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

Result<TerminalCreated> start_terminal(const std::shared_ptr<TerminalRegistry>& registry, const std::string& id,
                                       const std::optional<std::string>& cwd, TerminalSize size, EventSink sink,
                                       const std::shared_ptr<PageSink>& page) {
    auto directory = KESTRINE_TRY(shell_directory(cwd));
    PtyCommand command;
    command.program = shell_program();
    command.arguments = {command.program, "-i"};
    command.environment = shell_environment();
    command.directory = directory;
    // The lossy text is for the answer alone; the command keeps the folder's raw bytes, which need
    // not be valid UTF-8.
    TerminalCreated created{lossy_utf8(directory), shell_name(command.program)};

    auto spawned = KESTRINE_TRY(open_and_register(*registry, id, command, size));
    auto session = std::move(spawned.session);
    // Read before the child is moved into the thread's parts, because abandon() needs it after
    // they are gone.
    pid_t pid = spawned.child.pid();
    if (page) session->close_when_gone(page, registry, id);
    SessionThreadParts parts{std::move(spawned.terminal), std::move(spawned.input),
                             std::move(spawned.child), registry, id, session, std::move(sink), page};
    try {
        // The detached thread owns what it uses through `parts`; wait_ended() takes the place of a
        // join. When the constructor throws, `parts` has already been moved from, so the handler
        // relies on `session`, `id` and `pid`.
        std::thread(run_session_thread, std::move(parts)).detach();
    } catch (const std::system_error& refused) {
        abandon(*registry, id, session, pid);
        return fail(refused.code().message());
    }
    return created;
}

}  // namespace kestrine::terminal
