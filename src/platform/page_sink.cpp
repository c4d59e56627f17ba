#include "platform/page_sink.hpp"

#include <vector>

namespace kestrine {

std::uint64_t PageSink::when_gone(std::function<void()> watcher) {
    {
        std::lock_guard lock(watch_mutex_);
        if (!gone_) {
            auto ticket = next_ticket_++;
            watchers_.emplace(ticket, std::move(watcher));
            return ticket;
        }
    }
    watcher();
    return 0;
}

void PageSink::forget(std::uint64_t ticket) {
    std::lock_guard lock(watch_mutex_);
    watchers_.erase(ticket);
}

void PageSink::mark_gone() {
    std::map<std::uint64_t, std::function<void()>> watchers;
    {
        std::lock_guard lock(watch_mutex_);
        if (gone_) return;
        gone_ = true;
        watchers.swap(watchers_);
    }
    // Outside the lock: a watcher may drop what cancels other watchers.
    for (auto& [ticket, watcher] : watchers) watcher();
}

}  // namespace kestrine
