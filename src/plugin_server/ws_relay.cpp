#include "plugin_server/ws_relay.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace kestrine::plugin_server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using net::experimental::awaitable_operators::operator&&;
using tcp = net::ip::tcp;

namespace {

constexpr auto use_tuple = net::as_tuple(net::use_awaitable);
constexpr auto connect_timeout = std::chrono::seconds(10);

websocket::stream_base::timeout relay_timeouts() {
    // Relayed sockets may stay quiet for long; only handshakes and closes are bounded.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(30);
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    return timeouts;
}

// Reads from `from` and writes to `to` until `from` ends, then closes `to`.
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

net::awaitable<bool> connect(websocket::stream<beast::tcp_stream>& upstream, const GatewayAddress& gateway) {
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

}  // namespace

template <class ClientStream>
net::awaitable<void> relay_to_gateway(websocket::stream<ClientStream&>& client, const GatewayAddress& gateway) {
    client.set_option(relay_timeouts());
    websocket::stream<beast::tcp_stream> upstream(co_await net::this_coro::executor);
    if (!co_await connect(upstream, gateway)) {
        co_await client.async_close(websocket::close_reason(websocket::close_code::try_again_later, "gateway unavailable"),
                                    use_tuple);
        co_return;
    }
    co_await (pump(client, upstream) && pump(upstream, client));
}

template net::awaitable<void> relay_to_gateway(websocket::stream<beast::tcp_stream&>&, const GatewayAddress&);
template net::awaitable<void> relay_to_gateway(websocket::stream<net::ssl::stream<beast::tcp_stream>&>&,
                                               const GatewayAddress&);

}  // namespace kestrine::plugin_server
