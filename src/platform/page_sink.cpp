#include "platform/page_sink.hpp"

#include <algorithm>
#include <vector>

namespace kestrine {

bool PageSink::deliver_text(std::string text) {
    auto message = parse_json(text);
    return message && deliver(message.value());
}

bool Channel::send_text(std::string_view message_json) const {
    if (!sink_) return false;
    std::string envelope;
    envelope.reserve(message_json.size() + 40);
    envelope += R"({"channel":)";
    envelope += std::to_string(id_);
    envelope += R"(,"message":)";
    envelope += message_json;
    envelope += '}';
    return sink_->deliver_text(std::move(envelope));
}

void PageSink::wait_for_room(std::chrono::milliseconds patience) {
    std::unique_lock lock(flow_mutex_);
    flow_changed_.wait_for(lock, patience, [this] { return in_flight_ < room_bytes; });
}

void PageSink::note_in_flight(std::size_t bytes) {
    std::lock_guard lock(flow_mutex_);
    in_flight_ += bytes;
}

void PageSink::note_taken(std::size_t bytes) {
    {
        std::lock_guard lock(flow_mutex_);
        in_flight_ -= std::min(bytes, in_flight_);
    }
    flow_changed_.notify_all();
}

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
    note_taken(SIZE_MAX);  // nothing is in flight to a page that is gone
    // Outside the lock: a watcher may drop what cancels other watchers.
    for (auto& [ticket, watcher] : watchers) watcher();
}

}  // namespace kestrine
