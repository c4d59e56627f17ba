#pragma once
// A blocking HTTP and WebSocket client for the plug-in server, over plain TCP
// or TLS, with a chosen Origin.

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrine::test_support {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

using HttpResponse = http::response<http::string_body>;

inline tcp::socket connect_loopback(net::io_context& io, std::uint16_t port) {
    tcp::socket socket(io);
    socket.connect({net::ip::make_address("127.0.0.1"), port});
    socket.set_option(tcp::no_delay(true));
    return socket;
}

// A TLS client context that trusts only `ca_file`.
inline std::shared_ptr<net::ssl::context> tls_client(const std::filesystem::path& ca_file) {
    auto context = std::make_shared<net::ssl::context>(net::ssl::context::tls_client);
    context->load_verify_file(ca_file.string());
    context->set_verify_mode(net::ssl::verify_peer);
    return context;
}

template <class Stream>
HttpResponse request_on(Stream& stream, http::verb verb, const std::string& target, const std::string& host,
                        const std::optional<std::string>& origin) {
    http::request<http::empty_body> request{verb, target, 11};
    request.set(http::field::host, host);
    if (origin) request.set(http::field::origin, *origin);
    request.keep_alive(false);
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.skip(verb == http::verb::head);
    http::read(stream, buffer, parser);
    return parser.release();
}

inline HttpResponse http_request(std::uint16_t port, const std::string& target, http::verb verb = http::verb::get,
                                 std::optional<std::string> origin = std::nullopt) {
    net::io_context io;
    tcp::socket socket = connect_loopback(io, port);
    return request_on(socket, verb, target, "127.0.0.1:" + std::to_string(port), origin);
}

// GET over TLS to `host` (the name the certificate must carry) at 127.0.0.1:port.
inline HttpResponse https_get(std::uint16_t port, const std::string& target, net::ssl::context& tls,
                              const std::string& host) {
    net::io_context io;
    net::ssl::stream<tcp::socket> stream(connect_loopback(io, port), tls);
    SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
    stream.set_verify_callback(net::ssl::host_name_verification(host));
    stream.handshake(net::ssl::stream_base::client);
    return request_on(stream, http::verb::get, target, host + ":" + std::to_string(port), std::nullopt);
}

template <class NextLayer>
class BasicRelayClient {
public:
    // The upgrade of `target`; the refusal's status code when it is refused, else 101.
    int upgrade(const std::optional<std::string>& origin, const std::string& target = "/ws") {
        ws_.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
            if (origin) request.set(http::field::origin, *origin);
        }));
        websocket::response_type response;
        beast::error_code error;
        ws_.handshake(response, host_, target, error);
        return static_cast<int>(response.result_int());
    }

    void send_text(const std::string& text) {
        ws_.text(true);
        ws_.write(net::buffer(text));
    }
    void send_binary(const std::string& bytes) {
        ws_.binary(true);
        ws_.write(net::buffer(bytes));
    }

    struct Message {
        bool text = false;
        std::string data;
    };
    Message receive() {
        beast::flat_buffer buffer;
        ws_.read(buffer);
        return {ws_.got_text(), beast::buffers_to_string(buffer.data())};
    }

    // Sends `outgoing` in order while reading at the same time, until
    // `expected` messages arrived, the connection failed or `limit` passed;
    // the messages that arrived.
    std::vector<Message> send_while_receiving(const std::vector<Message>& outgoing, std::size_t expected,
                                              std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::vector<Message> received;
        beast::flat_buffer buffer;
        std::function<void()> read_next = [&] {
            if (received.size() == expected) return;
            ws_.async_read(buffer, [&](beast::error_code error, std::size_t) {
                if (error) return;
                received.push_back({ws_.got_text(), beast::buffers_to_string(buffer.data())});
                buffer.clear();
                read_next();
            });
        };
        std::size_t sent = 0;
        std::function<void()> write_next = [&] {
            if (sent == outgoing.size()) return;
            const Message& message = outgoing[sent++];
            ws_.text(message.text);
            ws_.async_write(net::buffer(message.data), [&](beast::error_code error, std::size_t) {
                if (!error) write_next();
            });
        };
        read_next();
        write_next();
        io_->restart();
        io_->run_for(limit);
        return received;
    }

    // Reads until the server closes: its close code, or nothing when the
    // connection ended without a close frame.
    std::optional<std::uint16_t> await_close() {
        beast::flat_buffer buffer;
        beast::error_code error;
        while (!error) ws_.read(buffer, error);
        if (error != websocket::error::closed) return std::nullopt;
        return ws_.reason().code;
    }

    void close(std::uint16_t code) { ws_.close(websocket::close_reason(code)); }
    // Leaves without a close frame: the connection just ends.
    void drop() { beast::get_lowest_layer(ws_).close(); }

protected:
    template <class Make>
    BasicRelayClient(std::string host, Make make) : ws_(make(*io_)), host_(std::move(host)) {}

    std::unique_ptr<net::io_context> io_ = std::make_unique<net::io_context>();
    websocket::stream<NextLayer> ws_;
    std::string host_;
};

// A WebSocket client of the relay on plain TCP.
class RelayClient : public BasicRelayClient<tcp::socket> {
public:
    explicit RelayClient(std::uint16_t port)
        : BasicRelayClient("127.0.0.1:" + std::to_string(port),
                           [port](net::io_context& io) { return connect_loopback(io, port); }) {}
};

// A WebSocket client of the relay over TLS, checking the certificate for `host`.
// Beast's TLS stream writes a frame's header and payload as one TLS record.
class TlsRelayClient : public BasicRelayClient<beast::ssl_stream<tcp::socket>> {
public:
    TlsRelayClient(std::uint16_t port, net::ssl::context& tls, const std::string& host)
        : BasicRelayClient(host + ":" + std::to_string(port), [&](net::io_context& io) {
              return beast::ssl_stream<tcp::socket>(connect_loopback(io, port), tls);
          }) {
        auto& stream = ws_.next_layer();
        SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
        stream.set_verify_callback(net::ssl::host_name_verification(host));
        stream.handshake(net::ssl::stream_base::client);
    }
};

}  // namespace kestrine::test_support
