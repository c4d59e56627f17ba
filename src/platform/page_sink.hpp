#pragma once
// The host-to-page direction of one web view: channel messages and events.

#include <memory>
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
};

// A per-call channel: the page passed {"__channel": id} as an argument.
class Channel {
public:
    Channel() = default;
    Channel(std::shared_ptr<PageSink> sink, long long id) : sink_(std::move(sink)), id_(id) {}

    long long id() const { return id_; }
    bool valid() const { return sink_ != nullptr; }
    // False when the page can no longer receive.
    bool send(const Json& message) const {
        return sink_ && sink_->deliver(Json{{"channel", id_}, {"message", message}});
    }

private:
    std::shared_ptr<PageSink> sink_;
    long long id_ = 0;
};

}  // namespace kestrine
