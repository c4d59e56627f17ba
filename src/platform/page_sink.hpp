#pragma once
// The host-to-page direction of one web view: channel messages and events.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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
    // The same message already serialised. Sinks that pass text on override it to
    // skip building and dumping the value again; the default parses it.
    virtual bool deliver_text(std::string text);

    // Runs `watcher` once when the page goes for good (at once when it already
    // has). The ticket cancels it.
    std::uint64_t when_gone(std::function<void()> watcher);
    void forget(std::uint64_t ticket);
    // Called by the backend when the web view or its connection has gone.
    void mark_gone();

    // Whether the page has taken most of what it was given: a sender of a flood
    // holds back while it has not, so a page that lags holds the flood at its
    // source. Sinks that cannot tell when the page took a message always have room.
    virtual bool has_room();
    // Runs `wake` once, from any thread, when room returns; at once when there is
    // room now or the page has gone.
    virtual void when_room(std::function<void()> wake);
    // Runs `done` once, from any thread, when the page has taken all it was given.
    void when_all_taken(std::function<void()> done);
    static constexpr std::size_t room_bytes = 4 << 20;

protected:
    void note_in_flight(std::size_t bytes);
    void note_taken(std::size_t bytes);

private:
    // Runs `watcher` once fewer than `below` bytes are in flight.
    void when_in_flight_below(std::size_t below, std::function<void()> watcher);

    struct FlightWatcher {
        std::size_t below;
        std::function<void()> run;
    };
    std::mutex flow_mutex_;
    std::size_t in_flight_ = 0;
    std::vector<FlightWatcher> flight_watchers_;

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
    // `message_json` is the message already serialised as JSON. A non-empty
    // `base64_field` names its member that holds bytes as base64 text, which the
    // page's delivery decodes into bytes: {"channel":N,"message":...,"base64":"field"}.
    bool send_text(std::string_view message_json, std::string_view base64_field = {}) const;
    // The message is the string `text` (valid UTF-8), written into the envelope
    // in one pass instead of through a value and its dump.
    bool send_string(std::string_view text) const;

private:
    std::shared_ptr<PageSink> sink_;
    long long id_ = 0;
};

}  // namespace kestrine
