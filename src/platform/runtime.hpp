#pragma once
// The async runtime: worker threads for task commands and a pool for blocking work.
// A worker never waits for anything; blocking work goes to the pool, which
// grows while every pool thread is busy, so a job never waits behind a stuck one.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrine {

class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads = 512, std::chrono::milliseconds idle_limit = std::chrono::seconds(10));
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    void post(std::function<void()> job);
    // Drops the jobs not yet started and waits until `deadline` for the running
    // ones; true when none is still running. Later posts are dropped.
    bool stop(std::chrono::steady_clock::time_point deadline);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

class Runtime {
public:
    // Bound on stop(): work still running then is left behind.
    static constexpr std::chrono::milliseconds stop_limit{2000};

    // Handlers are short and never wait, so a few workers keep up; each one more
    // only adds wake-ups and moves a connection's handlers between cores.
    static constexpr unsigned default_workers = 2;

    explicit Runtime(unsigned workers = default_workers);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs `task` on a worker thread.
    void spawn(std::function<void()> task);
    // Runs `job` on the blocking pool.
    void spawn_blocking(std::function<void()> job);

    boost::asio::io_context& io() { return io_; }
    // Ends the workers and the pool within stop_limit; true when everything ended.
    bool stop();

private:
    bool stop_workers(std::chrono::steady_clock::time_point deadline);

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    BlockingPool blocking_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable workers_done_;
    unsigned running_workers_ = 0;
    bool stopped_ = false;
};

}  // namespace kestrine
