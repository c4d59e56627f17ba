#pragma once
// Threads that nothing joins.

#include <cstdlib>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "commands/gateway/gateway_text.hpp"

namespace kestrine::gateway {

// Starts `work` on a detached thread; a thread that cannot be created ends the process.
inline void spawn_detached(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error& error) {
        stderr_line(std::string("[Gateway] failed to spawn thread: ") + error.what());
        std::abort();
    }
}

}  // namespace kestrine::gateway
