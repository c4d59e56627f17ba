#pragma once
// One running instance per user: a later launch hands its arguments and working
// folder to the running one over a Unix socket and ends.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/result.hpp"

namespace kestrine {

class SingleInstance {
public:
    using Activation = std::function<void(std::vector<std::string> args, std::string cwd)>;

    // Becomes the running instance (a value), or hands `args` to the running
    // instance (nullptr: this process should end with status 0).
    // `on_activation` runs on a listener thread of its own.
    static Result<std::unique_ptr<SingleInstance>> acquire(const std::string& identifier,
                                                           const std::vector<std::string>& args,
                                                           Activation on_activation);
    ~SingleInstance();

    // Gives up the endpoint, so a relaunched process becomes the running instance.
    void release();

private:
    SingleInstance(int lock_fd, int listen_fd, std::string socket_path, Activation on_activation);
    void listen_loop();

    int lock_fd_;
    int listen_fd_;
    std::string socket_path_;
    Activation on_activation_;
    std::atomic<bool> released_ = false;
    std::thread listener_;
};

// The per-user folder for the endpoint: $XDG_RUNTIME_DIR, else a private folder under /tmp.
Result<std::string> runtime_dir();

}  // namespace kestrine
