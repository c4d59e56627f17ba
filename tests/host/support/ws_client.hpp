/*
 * Gives host tests a one-shot HTTP GET and a WebSocket client that speaks JSON, both blocking the
 * calling thread. A WebSocket test connects, sends a message with an id, and reads until the reply
 * with that id comes, since other messages may arrive first. Apart from `connect`, failures
 * surface as exceptions.
 */
#pragma once
// A blocking WebSocket and HTTP client on 127.0.0.1 for host tests.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "platform/json.hpp"

namespace kestrine::test_support {

namespace net = boost::asio;
namespace beast = boost::beast;

struct HttpAnswer {
    int status = 0;
    std::string content_type;
    std::string body;
};

// Each call opens a connection of its own. An HTTP error status is returned like any other answer;
// a failed connection or read throws. The 11 means HTTP/1.1.
inline HttpAnswer http_get(std::uint16_t port, const std::string& target) {
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    beast::http::request<beast::http::empty_body> request{beast::http::verb::get, target, 11};
    request.set(beast::http::field::host, "127.0.0.1");
    beast::http::write(stream, request);
    beast::flat_buffer buffer;
    beast::http::response<beast::http::string_body> response;
    beast::http::read(stream, buffer, response);
    return {static_cast<int>(response.result_int()), std::string(response[beast::http::field::content_type]),
            response.body()};
}

class WsClient {
public:
    // Connects to ws://127.0.0.1:port<target>; nothing when the handshake is refused.
    static std::optional<WsClient> connect(std::uint16_t port, const std::string& target) {
        WsClient client;
        beast::error_code error;
        beast::get_lowest_layer(client.ws_).connect(
            net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port), error);
        // The handshake is tried only on an open connection. A port where nothing listens
        // therefore gives the same empty result as a refused handshake.
        if (!error) client.ws_.handshake("127.0.0.1", target, error);
        if (error) return std::nullopt;
        return client;
    }

    void send(const Json& message) { send_text(message.dump()); }
    // Sends the text as it is, so a test can also send something that is not JSON.
    void send_text(const std::string& text) { ws_.write(net::buffer(text)); }

    // Throws when the connection closes or the message is not JSON.
    Json receive() {
        beast::flat_buffer buffer;
        ws_.read(buffer);
        return Json::parse(beast::buffers_to_string(buffer.data()));
    }

    // Reads until the reply with `id` arrives; earlier messages are kept in `before`.
    Json reply_to(int id, std::vector<Json>* before = nullptr) {
        // There is no time limit: the loop ends with the matching reply or an exception from
        // `receive`. Messages passed over are lost when `before` is null.
        for (;;) {
            Json message = receive();
            if (message.contains("id") && message["id"] == id) return message;
            if (before) before->push_back(message);
        }
    }

    // Messages that arrive ahead of the reply are dropped; use `send` and `reply_to` with `before`
    // to keep them.
    Json call(int id, const std::string& cmd, Json args = Json::object()) {
        send({{"id", id}, {"cmd", cmd}, {"args", std::move(args)}});
        return reply_to(id);
    }

    WsClient(WsClient&&) = default;

private:
    WsClient() : io_(std::make_unique<net::io_context>()), ws_(*io_) {}
    // On the heap so that its address stays the same when the client is moved, because the stream
    // refers to it. It is declared before the stream, so it is built first and destroyed last.
    std::unique_ptr<net::io_context> io_;
    beast::websocket::stream<beast::tcp_stream> ws_;
};

}  // namespace kestrine::test_support
