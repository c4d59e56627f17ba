/*
 * Runs short tasks on a fixed set of io_context threads and blocking jobs on detached threads
 * started on demand. BlockingPool hands out its jobs first in, first out, and its threads leave
 * after an idle spell. Runtime::stop halts both under one deadline and lets go of threads that are
 * still busy then.
 */
#include "platform/runtime.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <system_error>

namespace kestrine {

// Shared with every pool thread, so a thread left behind at stop outlives the pool safely.
struct BlockingPool::Shared {
    std::size_t max_threads;
    std::chrono::milliseconds idle_limit;
    std::mutex mutex;
    std::condition_variable work_ready;
    std::condition_variable all_idle;
    std::deque<std::function<void()>> jobs;
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;

    void serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            ++idle;
            // The mutex is free during the wait. False means that idle_limit passed without a job,
            // which ends this thread.
            bool woke = work_ready.wait_for(lock, idle_limit, [&] { return stopping || !jobs.empty(); });
            --idle;
            if (stopping || !woke) break;
            auto job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            run(job);
            job = nullptr;  // whatever the job holds is released outside the lock
            lock.lock();
        }
        // Detached threads cannot be joined; this count is how stop learns that they have ended.
        --threads;
        all_idle.notify_all();
    }

    static void run(const std::function<void()>& job) {
        // An exception that left the thread's function would terminate the process.
        try {
            job();
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "[Kestrine] blocking job failed: %s\n", failure.what());
        } catch (...) {
            std::fprintf(stderr, "[Kestrine] blocking job failed\n");
        }
    }
};

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_limit)
    : shared_(std::make_shared<Shared>()) {
    shared_->max_threads = std::max<std::size_t>(1, max_threads);
    shared_->idle_limit = idle_limit;
}

BlockingPool::~BlockingPool() { stop(std::chrono::steady_clock::now() + Runtime::stop_limit); }

void BlockingPool::post(std::function<void()> job) {
    std::unique_lock lock(shared_->mutex);
    if (shared_->stopping) return;
    shared_->jobs.push_back(std::move(job));
    // A notified thread counts as idle until it wakes, so idle is compared with the queue length
    // and not with zero: one idle thread and two queued jobs start another thread. At max_threads
    // the job waits in the queue.
    bool start_thread = shared_->idle < shared_->jobs.size() && shared_->threads < shared_->max_threads;
    if (!start_thread) {
        shared_->work_ready.notify_one();
        return;
    }
    // Counted under the lock before the thread exists, so concurrent posts keep to max_threads and
    // stop waits for it too.
    ++shared_->threads;
    lock.unlock();
    try {
        std::thread([shared = shared_] { shared->serve(); }).detach();
    } catch (const std::system_error&) {
        // No new thread: a busy one takes the job when it is free.
        std::lock_guard relock(shared_->mutex);
        --shared_->threads;
    }
}

bool BlockingPool::stop(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->jobs.clear();
    shared_->work_ready.notify_all();
    return shared_->all_idle.wait_until(lock, deadline, [&] { return shared_->threads == 0; });
}

Runtime::Runtime(unsigned workers) : guard_(boost::asio::make_work_guard(io_)) {
    workers = std::max(1u, workers);
    running_workers_ = workers;
    for (unsigned i = 0; i < workers; ++i)
        threads_.emplace_back([this] {
            io_.run();
            std::lock_guard lock(mutex_);
            --running_workers_;
            workers_done_.notify_all();
        });
}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(std::function<void()> task) { boost::asio::post(io_, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> job) { blocking_.post(std::move(job)); }

bool Runtime::stop() {
    {
        std::lock_guard lock(mutex_);
        // The destructor calls stop again after an explicit stop; the flag makes that call do
        // nothing.
        if (stopped_) return true;
        stopped_ = true;
    }
    // Both waits share this deadline, so together they are bounded by stop_limit, not by twice
    // that.
    auto deadline = std::chrono::steady_clock::now() + stop_limit;
    guard_.reset();
    // Handlers still queued are not run; only one already running can hold a worker back.
    io_.stop();
    bool workers_ended = stop_workers(deadline);
    bool pool_ended = blocking_.stop(deadline);
    return workers_ended && pool_ended;
}

bool Runtime::stop_workers(std::chrono::steady_clock::time_point deadline) {
    bool ended;
    {
        std::unique_lock lock(mutex_);
        // join has no time limit, so the count is awaited first and the threads are joined only
        // when all have left run().
        ended = workers_done_.wait_until(lock, deadline, [&] { return running_workers_ == 0; });
    }
    for (auto& thread : threads_) {
        if (ended) thread.join();
        else thread.detach();  // stuck in a handler; the process ends around it
    }
    threads_.clear();
    if (!ended) std::fprintf(stderr, "[Kestrine] runtime workers still busy at stop\n");
    return ended;
}

}  // namespace kestrine
