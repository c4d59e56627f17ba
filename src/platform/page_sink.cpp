/*
 * Wraps channel messages in JSON text for a page, counts the bytes the page has yet to take, and
 * runs callbacks when that count falls or the page goes. Channel builds the envelope and hands it
 * to the sink's deliver_text. The flow count and the gone state have a mutex each, and callbacks
 * run with neither held, so they may call the sink again.
 */
#include "platform/page_sink.hpp"

#include <algorithm>
#include <iterator>

namespace kestrine {

bool PageSink::deliver_text(std::string text) {
    auto message = parse_json(text);
    return message && deliver(message.value());
}

namespace {

std::string envelope_head(long long id, std::size_t message_size) {
    std::string envelope;
    envelope.reserve(message_size + 40);
    envelope += R"({"channel":)";
    envelope += std::to_string(id);
    envelope += R"(,"message":)";
    return envelope;
}

// JSON string escapes; bytes from 0x80 up are UTF-8 and pass unchanged.
void append_quoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Start of the run not yet copied. For a"b, the quote at 1 copies the a, moves this to 2 and
    // adds the escape; the b follows after the loop.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
        }
    }
    out.append(text, plain);
    out += '"';
}

}  // namespace

bool Channel::send_text(std::string_view message_json, std::string_view base64_field) const {
    if (!sink_) return false;
    // The 12 covers the ten characters of the base64 member's name and punctuation plus two
    // quotes.
    std::string envelope = envelope_head(id_, message_json.size() + base64_field.size() + 12);
    // Goes in unchecked, so it must already be valid JSON.
    envelope += message_json;
    if (!base64_field.empty()) {
        envelope += R"(,"base64":)";
        append_quoted(envelope, base64_field);
    }
    envelope += '}';
    return sink_->deliver_text(std::move(envelope));
}

bool Channel::send_string(std::string_view text) const {
    if (!sink_) return false;
    std::string envelope = envelope_head(id_, text.size() + 2);
    append_quoted(envelope, text);
    envelope += '}';
    return sink_->deliver_text(std::move(envelope));
}

bool PageSink::has_room() {
    std::lock_guard lock(flow_mutex_);
    return in_flight_ < room_bytes;
}

void PageSink::when_room(std::function<void()> wake) { when_in_flight_below(room_bytes, std::move(wake)); }

// Fewer than 1 byte in flight means none at all.
void PageSink::when_all_taken(std::function<void()> done) { when_in_flight_below(1, std::move(done)); }

void PageSink::when_in_flight_below(std::size_t below, std::function<void()> watcher) {
    {
        std::lock_guard lock(flow_mutex_);
        // Test and registration share one lock; otherwise note_taken could empty the count in
        // between and leave the watcher waiting.
        if (in_flight_ >= below) {
            flight_watchers_.push_back({below, std::move(watcher)});
            return;
        }
    }
    watcher();
}

void PageSink::note_in_flight(std::size_t bytes) {
    std::lock_guard lock(flow_mutex_);
    in_flight_ += bytes;
}

void PageSink::note_taken(std::size_t bytes) {
    std::vector<FlightWatcher> due;
    {
        std::lock_guard lock(flow_mutex_);
        // The minimum keeps the unsigned count from wrapping and lets SIZE_MAX clear it.
        in_flight_ -= std::min(bytes, in_flight_);
        // Moves watchers that must still wait to the front. With 100 bytes left, a limit of 1
        // waits and a limit of room_bytes is due.
        auto waiting = std::partition(flight_watchers_.begin(), flight_watchers_.end(),
                                      [&](const FlightWatcher& watcher) { return in_flight_ >= watcher.below; });
        std::move(waiting, flight_watchers_.end(), std::back_inserter(due));
        flight_watchers_.erase(waiting, flight_watchers_.end());
    }
    // Runs after the lock is released, since a watcher may register again and take the same mutex.
    for (auto& watcher : due) watcher.run();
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
    // Tickets start at 1, so 0 says the watcher has already run, and forgetting it erases nothing.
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
        // A second call stops here, so the watchers run once.
        if (gone_) return;
        gone_ = true;
        watchers.swap(watchers_);
    }
    note_taken(SIZE_MAX);  // nothing is in flight to a page that is gone
    // Outside the lock: a watcher may drop what cancels other watchers.
    for (auto& [ticket, watcher] : watchers) watcher();
}

}  // namespace kestrine
