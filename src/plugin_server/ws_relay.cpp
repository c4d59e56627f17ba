#include "plugin_server/ws_relay.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

namespace kestrine::plugin_server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using net::experimental::awaitable_operators::operator&&;
using tcp = net::ip::tcp;

namespace {

constexpr auto use_tuple = net::as_tuple(net::use_awaitable);
constexpr auto connect_timeout = std::chrono::seconds(10);
// Bytes a stream holds for sending before a writer has to wait: the bound on
// what a slow reader can make the relay keep.
constexpr std::size_t gather_limit = 256 * 1024;

using WriteHandler = net::any_completion_handler<void(beast::error_code, std::size_t)>;
using TeardownHandler = net::any_completion_handler<void(beast::error_code)>;

// Held in an optional and only ever move-constructed: this Asio's move
// assignment of a type-erased handler recurses without end.
template <class Handler>
Handler take(std::optional<Handler>& slot) {
    Handler handler(std::move(*slot));
    slot.reset();
    return handler;
}

// A stream layer that gathers writes: a write is copied and completes at once
// while fewer than `gather_limit` bytes wait, and its `send_loop` sends all
// that gathered in one write, so that a burst of frames costs one system call
// instead of one each. Reads pass straight through, so reading never waits
// for writing.
template <class Next>
class GatheredWrites {
public:
    using next_layer_type = std::remove_reference_t<Next>;
    using executor_type = typename next_layer_type::executor_type;

    template <class Arg>
    explicit GatheredWrites(Arg&& next) : next_(std::forward<Arg>(next)), wake_(next_.get_executor()) {}

    executor_type get_executor() { return next_.get_executor(); }
    next_layer_type& next_layer() { return next_; }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return next_.async_read_some(buffers, std::forward<Token>(token));
    }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return net::async_initiate<Token, void(beast::error_code, std::size_t)>(
            [this](auto handler, const Buffers& buffers) {
                waiting_buffers_.assign(net::buffer_sequence_begin(buffers), net::buffer_sequence_end(buffers));
                waiting_write_.emplace(std::move(handler));
                admit_waiting_write();
            },
            token, buffers);
    }

    // Sends what is gathered until `finish` was called and nothing is left, or a send fails.
    net::awaitable<void> send_loop() {
        for (;;) {
            if (gathered_.empty()) {
                if (finished_) co_return;
                wake_.expires_at(net::steady_timer::time_point::max());
                co_await wake_.async_wait(use_tuple);
                continue;
            }
            co_await gather_what_comes_at_once();
            sending_.swap(gathered_);
            admit_waiting_write();
            auto [error, sent] = co_await net::async_write(next_, net::buffer(sending_), use_tuple);
            sending_.clear();
            if (error) {
                fail(error);
                co_return;
            }
            if (gathered_.empty()) start_waiting_teardown();
        }
    }

    // No more writes will come: `send_loop` ends once the rest is sent.
    void finish() {
        finished_ = true;
        wake_.cancel();
    }

    // A close handshake ends with the teardown of the connection; what is still gathered goes out first.
    template <class Handler>
    friend void async_teardown(beast::role_type role, GatheredWrites& stream, Handler&& handler) {
        stream.teardown_role_ = role;
        stream.waiting_teardown_.emplace(std::forward<Handler>(handler));
        if (stream.failure_) return stream.fail(stream.failure_);
        if (stream.gathered_.empty() && stream.sending_.empty()) stream.start_waiting_teardown();
    }

private:
    // Loopback sends complete at once, so nothing would gather behind one:
    // wait instead until a turn of the executor passes in which the writer
    // adds nothing (its input has run dry) or the bound is reached.
    net::awaitable<void> gather_what_comes_at_once() {
        std::size_t before = 0;
        while (gathered_.size() != before && gathered_.size() < gather_limit) {
            before = gathered_.size();
            co_await net::post(get_executor(), net::use_awaitable);
        }
    }

    // Takes as much of the waiting write as fits and completes it with that count.
    void admit_waiting_write() {
        if (!waiting_write_) return;
        if (failure_) return fail(failure_);
        if (gathered_.size() >= gather_limit) return;
        std::size_t taken = 0;
        for (const net::const_buffer& buffer : waiting_buffers_) {
            const std::size_t room = gather_limit - gathered_.size();
            if (room == 0) break;
            const std::size_t size = std::min(room, buffer.size());
            const auto* bytes = static_cast<const char*>(buffer.data());
            gathered_.insert(gathered_.end(), bytes, bytes + size);
            taken += size;
        }
        complete(take(waiting_write_), beast::error_code{}, taken);
        wake_.cancel();
    }

    void start_waiting_teardown() {
        if (!waiting_teardown_) return;
        using websocket::async_teardown;
        // The stored handler keeps no executor that beast's teardown can post to; ours is the same thread.
        async_teardown(teardown_role_, next_, net::bind_executor(get_executor(), take(waiting_teardown_)));
    }

    void fail(beast::error_code error) {
        failure_ = error;
        if (waiting_write_) complete(take(waiting_write_), error, std::size_t{0});
        if (waiting_teardown_) complete(take(waiting_teardown_), error);
    }

    // Completions run from the executor, never inside the call that started the operation.
    template <class Handler, class... Args>
    void complete(Handler handler, Args... args) {
        net::post(get_executor(), [handler = std::move(handler), args...]() mutable { std::move(handler)(args...); });
    }

    Next next_;
    net::steady_timer wake_;
    std::vector<char> gathered_;
    std::vector<char> sending_;
    std::vector<net::const_buffer> waiting_buffers_;
    std::optional<WriteHandler> waiting_write_;
    std::optional<TeardownHandler> waiting_teardown_;
    beast::role_type teardown_role_ = beast::role_type::server;
    beast::error_code failure_;
    bool finished_ = false;
};

websocket::stream_base::timeout relay_timeouts() {
    // Relayed sockets may stay quiet for long; only handshakes and closes are bounded.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(30);
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    return timeouts;
}

// Reads from `from` and writes to `to` until `from` ends, then closes `to`.
// The next message is read while the last one is still being sent.
template <class From, class To>
net::awaitable<void> pump(From& from, To& to) {
    beast::flat_buffer buffer;
    for (;;) {
        auto [read_error, size] = co_await from.async_read(buffer, use_tuple);
        if (read_error) break;
        to.text(from.got_text());
        auto [write_error, written] = co_await to.async_write(buffer.data(), use_tuple);
        if (write_error) break;
        buffer.consume(size);
    }
    if (!to.is_open()) co_return;
    websocket::close_reason reason = from.reason();
    if (reason.code == websocket::close_code::none) reason = websocket::close_code::going_away;
    co_await to.async_close(reason, use_tuple);
}

using Upstream = websocket::stream<GatheredWrites<beast::tcp_stream>>;

net::awaitable<bool> connect(Upstream& upstream, const GatewayAddress& gateway) {
    beast::error_code error;
    auto address = net::ip::make_address(gateway.host, error);
    if (error) co_return false;
    auto& socket = beast::get_lowest_layer(upstream);
    socket.expires_after(connect_timeout);
    auto [connect_error] = co_await socket.async_connect(tcp::endpoint(address, gateway.port), use_tuple);
    if (connect_error) co_return false;
    beast::error_code ignored;
    socket.socket().set_option(tcp::no_delay(true), ignored);
    socket.expires_never();
    upstream.set_option(relay_timeouts());
    auto [handshake_error] =
        co_await upstream.async_handshake(gateway.host + ":" + std::to_string(gateway.port), "/", use_tuple);
    co_return !handshake_error;
}

// Passes messages both ways until both sides are closed; the gateway
// connection's sends run beside the pumps and end after them.
template <class Client>
net::awaitable<void> relay(Client& client, const GatewayAddress& gateway) {
    Upstream upstream(co_await net::this_coro::executor);
    auto work = [&]() -> net::awaitable<void> {
        if (co_await connect(upstream, gateway)) {
            co_await (pump(client, upstream) && pump(upstream, client));
        } else {
            co_await client.async_close(
                websocket::close_reason(websocket::close_code::try_again_later, "gateway unavailable"), use_tuple);
        }
        upstream.next_layer().finish();
    };
    co_await (work() && upstream.next_layer().send_loop());
}

}  // namespace

template <class Stream>
net::awaitable<beast::error_code> relay_to_gateway(Stream& stream, const Request& request,
                                                   const GatewayAddress& gateway) {
    websocket::stream<GatheredWrites<Stream&>> client(stream);
    client.set_option(relay_timeouts());
    beast::error_code accept_error;
    auto work = [&]() -> net::awaitable<void> {
        std::tie(accept_error) = co_await client.async_accept(request, use_tuple);
        if (!accept_error) co_await relay(client, gateway);
        client.next_layer().finish();
    };
    co_await (work() && client.next_layer().send_loop());
    co_return accept_error;
}

template net::awaitable<beast::error_code> relay_to_gateway(beast::tcp_stream&, const Request&,
                                                            const GatewayAddress&);
template net::awaitable<beast::error_code> relay_to_gateway(net::ssl::stream<beast::tcp_stream>&, const Request&,
                                                            const GatewayAddress&);

}  // namespace kestrine::plugin_server
