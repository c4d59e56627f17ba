/*
 * Serves one connection as a loop that reads a request, writes the router's answer and goes round
 * again while keep-alive holds. A relay target leaves the loop for good: it is either refused with
 * a plain answer or handed to relay_to_gateway, and the connection ends afterwards in both cases.
 * Errors travel back as return values.
 */
#include "plugin_server/http_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "plugin_server/ws_relay.hpp"

namespace kestrine::plugin_server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr auto use_tuple = net::as_tuple(net::use_awaitable);
constexpr auto request_timeout = std::chrono::seconds(60);
constexpr std::uint64_t request_body_limit = 64 * 1024;

// A peer that closes, drops TLS or idles out between requests is done, not failing.
bool ended_between_requests(const beast::error_code& error) {
    // A close before the first byte of a request gives end_of_stream; a close in the middle of one
    // gives partial_message, which is passed on as an error.
    return error == http::error::end_of_stream || error == net::ssl::error::stream_truncated ||
           error == beast::error::timeout;
}

template <class Stream>
net::awaitable<beast::error_code> relay(Stream& stream, const Router& router, const Request& request) {
    if (auto refusal = relay_refusal(router, request)) {
        auto [error, written] = co_await beast::async_write(stream, plain_answer(*refusal, request), use_tuple);
        co_return error;
    }
    // The deadline set for reading the request is still running and would cut off a long-lived
    // relay.
    beast::get_lowest_layer(stream).expires_never();
    co_return co_await relay_to_gateway(stream, request, router.gateway);
}

}  // namespace

template <class Stream>
net::awaitable<beast::error_code> serve_http(Stream& stream, const Router& router) {
    // Kept across rounds because a read may already take in bytes of the next request.
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(request_body_limit);
        // One 60-second deadline covers waiting for a request, reading it and writing the answer;
        // each round starts it anew.
        beast::get_lowest_layer(stream).expires_after(request_timeout);
        auto [read_error, size] = co_await http::async_read(stream, buffer, parser, use_tuple);
        if (read_error) co_return ended_between_requests(read_error) ? beast::error_code{} : read_error;
        Request request = parser.release();
        if (is_relay_target(request.target())) co_return co_await relay(stream, router, request);
        auto response = answer(router, request);
        // Read now, because the response is moved into the write below.
        const bool keep_alive = response.keep_alive();
        auto [write_error, written] = co_await beast::async_write(stream, std::move(response), use_tuple);
        if (write_error) co_return write_error;
        if (!keep_alive) co_return beast::error_code{};
    }
}

// The template's body is visible only here, so each stream type in use needs its own
// instantiation.
template net::awaitable<beast::error_code> serve_http(beast::tcp_stream&, const Router&);
template net::awaitable<beast::error_code> serve_http(net::ssl::stream<beast::tcp_stream>&, const Router&);

}  // namespace kestrine::plugin_server
