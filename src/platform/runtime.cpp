#include "platform/runtime.hpp"

#include <boost/asio/post.hpp>

namespace kestrine {

Runtime::Runtime(unsigned workers)
    : guard_(boost::asio::make_work_guard(io_)), blocking_(16) {
    if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(std::function<void()> task) { boost::asio::post(io_, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> job) {
    boost::asio::post(blocking_, std::move(job));
}

void Runtime::stop() {
    if (threads_.empty()) return;
    guard_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    blocking_.stop();
    blocking_.join();
}

}  // namespace kestrine
