#pragma once
// The host-to-page direction of one web view: channel messages and events.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/json.hpp"

namespace kestrine {

// Delivers one message to a web view. Callable from any thread; messages sent
// through one sink reach the page in the order they were sent. The message is
// {"channel":N,"message":...} or {"event":"name","payload":...}. False when
// the web view is gone, so the sender can stop.
class PageSink {
public:
    virtual ~PageSink() = default;
    virtual bool deliver(const Json& message) = 0;

    // Runs `watcher` once when the page goes for good (at once when it already
    // has). The ticket cancels it.
    std::uint64_t when_gone(std::function<void()> watcher);
    void forget(std::uint64_t ticket);
    // Called by the backend when the web view or its connection has gone.
    void mark_gone();

private:
    std::mutex watch_mutex_;
    bool gone_ = false;
    std::uint64_t next_ticket_ = 1;
    std::map<std::uint64_t, std::function<void()>> watchers_;
};

// Cancels a page watcher when dropped.
class PageWatch {
public:
    PageWatch() = default;
    PageWatch(const std::shared_ptr<PageSink>& page, std::function<void()> watcher)
        : page_(page), ticket_(page->when_gone(std::move(watcher))) {}
    ~PageWatch() {
        if (auto page = page_.lock()) page->forget(ticket_);
    }
    PageWatch(PageWatch&& other) noexcept : page_(std::move(other.page_)), ticket_(other.ticket_) { other.page_.reset(); }
    PageWatch& operator=(PageWatch&&) = delete;

private:
    std::weak_ptr<PageSink> page_;
    std::uint64_t ticket_ = 0;
};

// A per-call channel: the page passed {"__channel": id} as an argument.
class Channel {
public:
    Channel() = default;
    Channel(std::shared_ptr<PageSink> sink, long long id) : sink_(std::move(sink)), id_(id) {}

    long long id() const { return id_; }
    bool valid() const { return sink_ != nullptr; }
    const std::shared_ptr<PageSink>& sink() const { return sink_; }
    // False when the page can no longer receive.
    bool send(const Json& message) const {
        return sink_ && sink_->deliver(Json{{"channel", id_}, {"message", message}});
    }

private:
    std::shared_ptr<PageSink> sink_;
    long long id_ = 0;
};

}  // namespace kestrine
