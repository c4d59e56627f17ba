/*
 * Ends the process from a detached thread if it is still running when the limit passes.
 */
#include "platform/exit_deadline.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kestrine {

void arm_exit_deadline(int code, std::chrono::milliseconds limit) {
    std::thread([code, limit] {
        std::this_thread::sleep_for(limit);
        std::fprintf(stderr, "[Kestrine] exit took longer than %lld ms; ending now\n",
                     static_cast<long long>(limit.count()));
        exit_now(code);
    }).detach();
}

void exit_now(int code) {
    // _Exit need not flush streams, so buffered output could be lost.
    std::fflush(stdout);
    std::_Exit(code);
}

}  // namespace kestrine
