#pragma once
// One call from a page: a name, named arguments, and exactly one reply.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/json.hpp"
#include "platform/page_sink.hpp"
#include "platform/result.hpp"

namespace kestrine {

// Answers a page's call once; later answers are ignored. Callable from any
// thread: the backend carries the answer to the page.
class Reply {
public:
    using Sender = std::function<void(Result<Json>)>;

    Reply() = default;
    explicit Reply(Sender sender) : state_(std::make_shared<State>(std::move(sender))) {}

    void resolve(Json value) const { send(Result<Json>(std::move(value))); }
    void reject(std::string text) const { send(Result<Json>(Error{std::move(text)})); }
    void send(Result<Json> outcome) const;

private:
    struct State {
        explicit State(Sender s) : sender(std::move(s)) {}
        Sender sender;
        std::once_flag once;
    };
    std::shared_ptr<State> state_;
};

// Where a call came from, as the backend saw it. Only calls from the top frame
// of one of the application's own pages in one of its own windows are trusted.
struct CallOrigin {
    std::string window_label;
    bool top_frame = false;
    bool own_page = false;  // served by the page service from the application's scheme

    bool trusted() const { return top_frame && own_page && !window_label.empty(); }
};

struct CommandCall {
    std::string name;
    Json args = Json::object();
    CallOrigin origin;
    std::shared_ptr<PageSink> sink;  // the calling web view
    Reply reply;

    // The channel passed under `key` ({"__channel": id}), if any.
    std::optional<Channel> channel_arg(const std::string& key) const;
};

}  // namespace kestrine
