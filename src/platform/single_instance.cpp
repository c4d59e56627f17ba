/*
 * Elects one running process per user and identifier through an exclusive flock on a lock file,
 * with a Unix stream socket beside it to carry later launches to the winner. acquire either takes
 * the lock, binds the socket and starts the listener thread, or sends one JSON message to the
 * holder and returns null. The listener takes one message per connection, checks it and calls the
 * activation callback. The lock decides who owns the socket path, so it is taken before the path
 * is unlinked and bound, and release gives it up last.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/json.hpp"

namespace kestrine {

namespace {

// read_message compares against this before each read, so the text it returns can be longer by up
// to one 4096-byte buffer.
constexpr std::size_t max_message = 64 * 1024;

// Call this straight after the failing call: a later one, such as close, may change errno.
Error system_failure(const std::string& what) { return fail(what + ": " + std::strerror(errno)); }

Result<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too. With the 108-byte sun_path of Linux, a path of 107 bytes
    // passes and one of 108 is refused.
    if (path.size() >= sizeof address.sun_path) return fail("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// True means that the kernel took the whole message, not that the running instance has acted on
// it. The message has no length prefix; closing the socket marks its end.
bool send_activation(const std::string& socket_path, const std::vector<std::string>& args) {
    auto address = socket_address(socket_path);
    if (!address) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool sent = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof address.value()) == 0) {
        // With an error code, a working folder that has been deleted gives an empty path instead
        // of an exception.
        std::error_code ignored;
        std::string message = Json{{"args", args}, {"cwd", std::filesystem::current_path(ignored).string()}}.dump();
        // MSG_NOSIGNAL turns a peer that has already gone into a failed send; otherwise SIGPIPE
        // could end this process. A partial send counts as a failure too.
        sent = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
    }
    close(fd);
    return sent;
}

bool same_user(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The kernel records these credentials when the peer connects, so they do not depend on
    // anything in the message. A failed lookup counts as another user.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == getuid();
}

std::string read_message(int fd) {
    std::string message;
    char buffer[4096];
    while (message.size() <= max_message) {
        pollfd ready{fd, POLLIN, 0};
        // The two seconds apply to each wait for data, not to the whole message. On a timeout the
        // text received so far is returned, and the JSON parser judges it.
        if (poll(&ready, 1, 2000) <= 0) break;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        message.append(buffer, static_cast<std::size_t>(n));
    }
    return message;
}

}  // namespace

Result<std::string> runtime_dir() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg && std::filesystem::is_directory(xdg)) return std::string(xdg);
    std::string own = "/tmp/kestrine-" + std::to_string(getuid());
    // An existing entry is accepted at this point because the checks below decide whether it can
    // be used.
    if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return system_failure("cannot create " + own);
    struct stat info{};
    // /tmp is shared, so the name may already belong to someone else. lstat does not follow a
    // symbolic link, which therefore fails the folder test. The mask refuses access for group or
    // others: 0700 & 077 is 0, while 0750 & 077 is 050.
    if (lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0)
        return fail(own + " is not a private folder of this user");
    return own;
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::string& identifier,
                                                                const std::vector<std::string>& args,
                                                                Activation on_activation) {
    auto folder = KESTRINE_TRY(runtime_dir());
    std::string base = folder + "/" + identifier;
    std::string socket_path = base + ".sock";
    // The lock file stays on disk after release: if it were unlinked, two processes could each
    // lock a different file under the same name. O_CLOEXEC matters because a child that inherited
    // the descriptor would keep the lock held.
    int lock_fd = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return system_failure("cannot open the instance lock");
    // The running instance holds the lock; hand over to it. It may be starting
    // or ending, so try for a little while.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        if (send_activation(socket_path, args)) {
            close(lock_fd);
            return std::unique_ptr<SingleInstance>();
        }
        if (std::chrono::steady_clock::now() > deadline) {
            close(lock_fd);
            return fail("another instance holds the lock but does not answer");
        }
        usleep(50 * 1000);
    }
    // A socket file left by a process that was killed would make bind fail. Only the lock holder
    // gets here, so the path is not in use by another running instance.
    unlink(socket_path.c_str());
    auto address = KESTRINE_TRY(socket_address(socket_path));
    int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd, 8) != 0) {
        auto error = system_failure("cannot listen on " + socket_path);
        if (listen_fd >= 0) close(listen_fd);
        close(lock_fd);
        return error;
    }
    chmod(socket_path.c_str(), 0600);
    return std::unique_ptr<SingleInstance>(
        new SingleInstance(lock_fd, listen_fd, std::move(socket_path), std::move(on_activation)));
}

SingleInstance::SingleInstance(int lock_fd, int listen_fd, std::string socket_path, Activation on_activation)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)),
      on_activation_(std::move(on_activation)) {
    // Started in the body, once the descriptors, the callback and the released flag are set,
    // because the thread uses them at once.
    listener_ = std::thread([this] { listen_loop(); });
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::listen_loop() {
    for (;;) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // shutdown in release makes the blocked accept4 fail, and this ends the loop. Other
            // failures, such as an interrupting signal, lead to another try.
            if (released_ || errno == EBADF || errno == EINVAL) return;
            continue;
        }
        // Only the same user may bring the window forward.
        auto parsed = same_user(fd) ? parse_json(read_message(fd)) : Result<Json>(Json());
        close(fd);
        Json message = parsed ? std::move(parsed.value()) : Json();
        // The object test comes first so that keys are looked up only in an object. A failed parse
        // or a connection from another user arrives here as a default Json.
        if (!message.is_object() || !message["args"].is_array() || !message["cwd"].is_string()) continue;
        std::vector<std::string> args;
        for (const auto& arg : message["args"])
            if (arg.is_string()) args.push_back(arg.get<std::string>());
        // Runs on the listener thread, so the next connection waits until the callback returns.
        // The callback must not call release, which joins this same thread.
        on_activation_(std::move(args), message["cwd"].get<std::string>());
    }
}

void SingleInstance::release() {
    // The first call does the work; later ones, including the destructor's, return at once.
    if (released_.exchange(true)) return;
    // The order matters. shutdown wakes the listener, and the join comes before close so that the
    // descriptor number cannot be reused while accept4 still needs it. The socket path goes before
    // the lock, because a successor that got the lock first could have its new socket unlinked.
    shutdown(listen_fd_, SHUT_RDWR);
    if (listener_.joinable()) listener_.join();
    close(listen_fd_);
    unlink(socket_path_.c_str());
    close(lock_fd_);
}

}  // namespace kestrine
