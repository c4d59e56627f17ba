#pragma once
// Runs one step of a command on the blocking pool and waits for its outcome.

#include <exception>
#include <future>
#include <memory>
#include <string>

#include "platform/result.hpp"
#include "platform/runtime.hpp"

namespace kestrine::terminal {

// `job` returns a Result; a job that throws, or that the pool drops unrun,
// fails the step with the pool's description of what happened.
template <class Job>
auto on_blocking_pool(Runtime& runtime, Job job) -> decltype(job()) {
    using Outcome = decltype(job());
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto outcome = promise->get_future();
    runtime.spawn_blocking([promise, job = std::move(job)]() mutable {
        try {
            promise->set_value(job());
        } catch (const std::exception& failure) {
            promise->set_value(fail(std::string("blocking task failed: ") + failure.what()));
        } catch (...) {
            promise->set_value(fail("blocking task failed"));
        }
    });
    try {
        return outcome.get();
    } catch (const std::future_error&) {
        return fail("blocking task was cancelled");
    }
}

}  // namespace kestrine::terminal
