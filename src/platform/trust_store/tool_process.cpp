/*
 * Starts helper tools through posix_spawnp, either capturing their output or leaving them to run.
 * run_tool joins both output streams in one pipe, reads it to the end and then collects the exit
 * status. start_detached ties the standard streams to /dev/null and leaves the waiting to a
 * background thread. Both prepare their descriptor changes first and start the tool through spawn.
 */
#include "platform/trust_store/tool_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace kestrine {

namespace {

// Output beyond this is still read, but dropped.
constexpr std::size_t output_limit = 64 * 1024;

// posix_spawn attributes: default signal handling and an empty mask in the child,
// whatever the host process ignores or blocks.
class SpawnAttributes {
public:
    explicit SpawnAttributes(short extra_flags) {
        posix_spawnattr_init(&attributes_);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        // An ignored signal stays ignored across exec, whereas signals with handlers return to
        // their defaults by themselves.
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        // The mask and the default set have no effect unless their flags are given here.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Collects descriptor changes that the child carries out, in the order added, before the tool
// starts.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    void open_null(int fd, int flags) { posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0); }
    // The copy does not inherit close-on-exec, so it stays open in the tool while the original
    // pipe end closes.
    void dup_to(int from, int to) { posix_spawn_file_actions_adddup2(&actions_, from, to); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The pointers borrow the strings' own buffers, so `argv` must stay alive and unchanged while they
// are used. The null at the end marks where the arguments stop.
std::vector<char*> argument_vector(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

Result<pid_t> spawn(const std::vector<std::string>& argv, const FileActions& actions, const SpawnAttributes& attributes) {
    if (argv.empty()) return fail("no tool to run");
    pid_t pid = 0;
    auto pointers = argument_vector(argv);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    int error = posix_spawnp(&pid, argv[0].c_str(), actions.get(), attributes.get(), pointers.data(), environ);
    if (error == ENOENT) return fail(argv[0] + " not found");
    if (error != 0) return fail("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; a tool killed by SIGKILL (9) gives 137.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string read_all(int fd) {
    std::string output;
    char chunk[4096];
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // With 65000 bytes kept and 4096 just read, room is 536 and only that many are added.
        // Reading goes on at the limit, since a tool facing a full pipe would block.
        std::size_t room = output_limit - std::min(output_limit, output.size());
        output.append(chunk, std::min<std::size_t>(room, static_cast<std::size_t>(got)));
    }
    return output;
}

}  // namespace

Result<ToolRun> run_tool(const std::vector<std::string>& argv) {
    int pipe_ends[2];
    // Close-on-exec keeps other children of the host from inheriting the write end, which would
    // delay the end of the output.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return fail(std::string("cannot create a pipe: ") + std::strerror(errno));
    FileActions actions;
    actions.open_null(STDIN_FILENO, O_RDONLY);
    actions.dup_to(pipe_ends[1], STDOUT_FILENO);
    actions.dup_to(pipe_ends[1], STDERR_FILENO);
    auto pid = spawn(argv, actions, SpawnAttributes(0));
    // The parent's copy of the write end must be closed before reading, or read_all would never
    // see the end of the output.
    close(pipe_ends[1]);
    if (!pid) {
        close(pipe_ends[0]);
        return pid.take_error();
    }
    ToolRun run;
    // Reading comes before waiting: a tool that fills the pipe cannot exit until someone empties
    // it.
    run.output = read_all(pipe_ends[0]);
    close(pipe_ends[0]);
    run.exit_code = wait_for(pid.value());
    return run;
}

Result<void> start_detached(const std::vector<std::string>& argv) {
    FileActions actions;
    actions.open_null(STDIN_FILENO, O_RDONLY);
    actions.open_null(STDOUT_FILENO, O_WRONLY);
    actions.open_null(STDERR_FILENO, O_WRONLY);
    // In a session of its own, the tool does not receive signals from the host's terminal, such as
    // Ctrl+C.
    auto pid = spawn(argv, actions, SpawnAttributes(POSIX_SPAWN_SETSID));
    if (!pid) return pid.take_error();
    // Reaped in the background so that it leaves no zombie behind.
    std::thread([child = pid.value()] { wait_for(child); }).detach();
    return {};
}

}  // namespace kestrine
