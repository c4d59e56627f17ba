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
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/base64.hpp"

namespace kestrine::plugin_server {

namespace net = boost::asio;
namespace http = boost::beast::http;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using net::experimental::awaitable_operators::operator&&;
using tcp = net::ip::tcp;

namespace {

constexpr auto use_tuple = net::as_tuple(net::use_awaitable);
constexpr auto connect_timeout = std::chrono::seconds(10);
constexpr auto close_limit = std::chrono::seconds(2);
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
    explicit GatheredWrites(Arg&& next)
        : next_(std::forward<Arg>(next)), wake_(next_.get_executor()), idle_(next_.get_executor()) {}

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
            if (gathered_.empty()) {
                start_waiting_teardown();
                idle_.cancel();
            }
        }
    }

    // Takes `bytes` at once, without a turn of the executor, when they fit and no
    // write waits before them; false when they must go through a write.
    bool gather(std::span<const unsigned char> bytes) {
        if (failure_ || waiting_write_ || gathered_.size() + bytes.size() > gather_limit) return false;
        gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
        wake_.cancel();
        return true;
    }

    // Resumes once everything written so far has been sent, or sending failed.
    net::awaitable<void> flushed() {
        while (!failure_ && !(gathered_.empty() && sending_.empty())) {
            idle_.expires_at(net::steady_timer::time_point::max());
            co_await idle_.async_wait(use_tuple);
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
        idle_.cancel();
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
    net::steady_timer idle_;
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

// Follows the frames of one direction in its bytes, without unmasking them:
// whether the bytes so far end between two frames, and whether a close frame
// went by. Only frame headers are read.
class FrameBoundaries {
public:
    void pass(std::span<const unsigned char> bytes) {
        while (!bytes.empty()) {
            if (payload_left_ > 0) {
                const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, bytes.size()));
                payload_left_ -= skipped;
                bytes = bytes.subspan(skipped);
                continue;
            }
            header_[header_size_++] = bytes.front();
            bytes = bytes.subspan(1);
            if (header_size_ >= 2 && header_size_ == header_length()) start_payload();
        }
    }
    bool between_frames() const { return header_size_ == 0 && payload_left_ == 0; }
    bool close_seen() const { return close_seen_; }

private:
    std::size_t header_length() const {
        const unsigned length = header_[1] & 0x7F;
        const std::size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
        return 2 + extended + ((header_[1] & 0x80) ? 4 : 0);
    }
    void start_payload() {
        const unsigned length = header_[1] & 0x7F;
        std::uint64_t payload = length;
        if (length >= 126) {
            const std::size_t bytes = length == 126 ? 2 : 8;
            payload = 0;
            for (std::size_t i = 0; i < bytes; ++i) payload = (payload << 8) | header_[2 + i];
        }
        if ((header_[0] & 0x0F) == 0x8) close_seen_ = true;
        payload_left_ = payload;
        header_size_ = 0;
    }

    std::array<unsigned char, 14> header_{};
    std::size_t header_size_ = 0;
    std::uint64_t payload_left_ = 0;
    bool close_seen_ = false;
};

// A close frame "going away" for a peer whose side ended without one; masked
// when the relay writes it as the gateway's client.
std::vector<unsigned char> going_away_frame(bool masked) {
    constexpr unsigned char code[2] = {0x03, 0xE9};  // 1001
    if (!masked) return {0x88, 0x02, code[0], code[1]};
    unsigned char mask[4];
    RAND_bytes(mask, sizeof mask);
    return {0x88, 0x82, mask[0], mask[1], mask[2], mask[3],
            static_cast<unsigned char>(code[0] ^ mask[0]), static_cast<unsigned char>(code[1] ^ mask[1])};
}

constexpr std::size_t pass_chunk = 64 * 1024;

// Passes the bytes of one direction as they come, after `first` (bytes read
// with the handshake), until `from` ends; a side that ended between frames
// without a close frame gets one from the relay.
// `on_close` runs once a close frame has been passed on.
template <class From, class To>
net::awaitable<void> pass(From& from, To& to, beast::flat_buffer& first, bool masked,
                          const std::function<void()>& on_close) {
    FrameBoundaries frames;
    std::vector<unsigned char> chunk(pass_chunk);
    std::span<const unsigned char> bytes(static_cast<const unsigned char*>(first.cdata().data()), first.size());
    bool open = true;
    for (;;) {
        const bool closed_before = frames.close_seen();
        frames.pass(bytes);
        if (!to.gather(bytes)) {
            auto [error, written] = co_await net::async_write(to, net::buffer(bytes.data(), bytes.size()), use_tuple);
            if (error) {
                open = false;
                break;
            }
        }
        if (!closed_before && frames.close_seen()) on_close();
        auto [error, size] = co_await from.async_read_some(net::buffer(chunk), use_tuple);
        if (error) break;
        bytes = {chunk.data(), size};
    }
    first.consume(first.size());
    if (open && frames.between_frames() && !frames.close_seen()) {
        auto close = going_away_frame(masked);
        co_await net::async_write(to, net::buffer(close), use_tuple);
    }
}

std::string expected_accept(const std::string& key) {
    static constexpr std::string_view guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::string text = key + std::string(guid);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return base64::encode(std::span<const std::uint8_t>(digest, sizeof digest));
}

// The gateway's upgrade, made by hand: the frames it sends right behind its
// answer stay in `early` for the relay instead of inside a WebSocket stream.
net::awaitable<bool> open_gateway(beast::tcp_stream& socket, const GatewayAddress& gateway, beast::flat_buffer& early) {
    beast::error_code error;
    auto address = net::ip::make_address(gateway.host, error);
    if (error) co_return false;
    socket.expires_after(connect_timeout);
    auto [connect_error] = co_await socket.async_connect(tcp::endpoint(address, gateway.port), use_tuple);
    if (connect_error) co_return false;
    beast::error_code ignored;
    socket.socket().set_option(tcp::no_delay(true), ignored);
    std::uint8_t nonce[16];
    RAND_bytes(nonce, sizeof nonce);
    const std::string key = base64::encode(std::span<const std::uint8_t>(nonce, sizeof nonce));
    http::request<http::empty_body> upgrade{http::verb::get, "/", 11};
    upgrade.set(http::field::host, gateway.host + ":" + std::to_string(gateway.port));
    upgrade.set(http::field::upgrade, "websocket");
    upgrade.set(http::field::connection, "Upgrade");
    upgrade.set(http::field::sec_websocket_key, key);
    upgrade.set(http::field::sec_websocket_version, "13");
    auto [write_error, written] = co_await http::async_write(socket, upgrade, use_tuple);
    if (write_error) co_return false;
    http::response_parser<http::empty_body> parser;
    auto [read_error, read] = co_await http::async_read(socket, early, parser, use_tuple);
    socket.expires_never();
    if (read_error) co_return false;
    // The read above has completed: the parser hands over the finished response.
    const auto response = parser.release();
    co_return response.result() == http::status::switching_protocols &&
        beast::iequals(response[http::field::upgrade], "websocket") &&
        response[http::field::sec_websocket_accept] == expected_accept(key) &&
        response.count(http::field::sec_websocket_extensions) == 0;
}

// After both upgrades the relay passes bytes: frames cross unchanged (the
// page's are masked, as the relay's own to the gateway must be; the
// gateway's are not, as the relay's own to the page must not be), without
// being read message by message.
template <class Client, class Page>
net::awaitable<void> relay(Client& client, Page& page, const GatewayAddress& gateway) {
    auto executor = co_await net::this_coro::executor;
    GatheredWrites<beast::tcp_stream> upstream(executor);
    beast::flat_buffer early;
    if (!co_await open_gateway(upstream.next_layer(), gateway, early)) {
        co_await client.async_close(
            websocket::close_reason(websocket::close_code::try_again_later, "gateway unavailable"), use_tuple);
        co_return;
    }
    // The gateway, as a WebSocket server, ends its TCP connection first; the relay
    // does the same for the page once the page's close frame has passed (or the
    // page had `close_limit` to send one). A page that goes first gives the
    // gateway as long to go too.
    net::steady_timer grace(executor);
    bool page_sent_close = false;
    bool page_ended = false;
    bool gateway_ended = false;
    beast::flat_buffer nothing_early;
    auto to_gateway = [&]() -> net::awaitable<void> {
        co_await pass(page, upstream, nothing_early, true, [&] {
            page_sent_close = true;
            grace.cancel();
        });
        upstream.finish();
    };
    auto gateway_side = [&]() -> net::awaitable<void> {
        co_await (to_gateway() && upstream.send_loop());
        page_ended = true;
        beast::error_code ignored;
        upstream.next_layer().socket().shutdown(tcp::socket::shutdown_send, ignored);
        if (gateway_ended) co_return;
        grace.expires_after(close_limit);
        co_await grace.async_wait(use_tuple);
        if (!gateway_ended) upstream.next_layer().socket().close(ignored);
    };
    auto page_side = [&]() -> net::awaitable<void> {
        co_await pass(upstream, page, early, false, [] {});
        gateway_ended = true;
        grace.cancel();
        co_await page.flushed();
        if (!page_ended && !page_sent_close) {
            grace.expires_after(close_limit);
            co_await grace.async_wait(use_tuple);
        }
        beast::error_code ignored;
        if (!page_ended) beast::get_lowest_layer(page).socket().cancel(ignored);
    };
    co_await (gateway_side() && page_side());
}

// The page's connection after the relay: TLS says so before the socket goes.
net::awaitable<void> end_page_connection(beast::tcp_stream&) { co_return; }

net::awaitable<void> end_page_connection(net::ssl::stream<beast::tcp_stream>& stream) {
    if (SSL_get_shutdown(stream.native_handle()) & SSL_SENT_SHUTDOWN) co_return;  // the close said it already
    beast::get_lowest_layer(stream).expires_after(close_limit);
    co_await stream.async_shutdown(use_tuple);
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
        if (!accept_error) co_await relay(client, client.next_layer(), gateway);
        client.next_layer().finish();
    };
    co_await (work() && client.next_layer().send_loop());
    if (!accept_error) co_await end_page_connection(stream);
    co_return accept_error;
}

template net::awaitable<beast::error_code> relay_to_gateway(beast::tcp_stream&, const Request&,
                                                            const GatewayAddress&);
template net::awaitable<beast::error_code> relay_to_gateway(net::ssl::stream<beast::tcp_stream>&, const Request&,
                                                            const GatewayAddress&);

}  // namespace kestrine::plugin_server
