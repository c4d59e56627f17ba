#pragma once
// A WebSocket echo server on 127.0.0.1 standing in for the gateway: every
// message comes back with its kind (text or binary); the text "close-me" makes
// it close the connection itself with code 4001, "drop-me" makes it end the
// connection without a close frame. It remembers the close codes
// its clients sent. Two commands serve one-way traffic: "sink:N" swallows the
// next N messages and then answers "sunk"; "flood:N:BYTES" sends N text
// messages of BYTES bytes. With a certificate it also listens for TLS, so
// that a client can reach it directly the way it reaches the relay.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestrine::test_support {

class EchoGateway {
public:
    static constexpr std::uint16_t closing_code = 4001;

    EchoGateway() : EchoGateway(nullptr) {}
    // Also listens for TLS with this certificate and key.
    EchoGateway(const std::filesystem::path& certificate, const std::filesystem::path& key)
        : EchoGateway(tls_server(certificate, key)) {}
    ~EchoGateway() {
        io_.stop();
        thread_.join();
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::uint16_t tls_port() const { return tls_acceptor_.local_endpoint().port(); }

    // The close code of the next client that closes, waiting up to 10 s for it.
    std::optional<std::uint16_t> next_client_close() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !client_closes_.empty(); }))
            return std::nullopt;
        auto code = client_closes_.front();
        client_closes_.erase(client_closes_.begin());
        return code;
    }

private:
    using Plain = boost::beast::websocket::stream<boost::beast::tcp_stream>;
    using Tls = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

    static std::shared_ptr<boost::asio::ssl::context> tls_server(const std::filesystem::path& certificate,
                                                                 const std::filesystem::path& key) {
        auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
        context->use_certificate_chain_file(certificate.string());
        context->use_private_key_file(key.string(), boost::asio::ssl::context::pem);
        return context;
    }

    explicit EchoGateway(std::shared_ptr<boost::asio::ssl::context> tls)
        : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          tls_acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}),
          tls_(std::move(tls)) {
        boost::asio::co_spawn(io_, accept_loop(acceptor_, false), boost::asio::detached);
        if (tls_) boost::asio::co_spawn(io_, accept_loop(tls_acceptor_, true), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }

    boost::asio::awaitable<void> accept_loop(boost::asio::ip::tcp::acceptor& acceptor, bool tls) {
        for (;;) {
            auto [error, socket] = co_await acceptor.async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
            if (error) co_return;
            socket.set_option(boost::asio::ip::tcp::no_delay(true));
            if (tls) boost::asio::co_spawn(io_, echo_tls(std::move(socket)), boost::asio::detached);
            else boost::asio::co_spawn(io_, echo(Plain(std::move(socket))), boost::asio::detached);
        }
    }

    boost::asio::awaitable<void> echo_tls(boost::asio::ip::tcp::socket socket) {
        Tls ws(boost::beast::tcp_stream(std::move(socket)), *tls_);
        auto [error] = co_await ws.next_layer().async_handshake(boost::asio::ssl::stream_base::server,
                                                                boost::asio::as_tuple(boost::asio::use_awaitable));
        if (!error) co_await echo(std::move(ws));
    }

    template <class Socket>
    boost::asio::awaitable<void> echo(Socket ws) {
        constexpr auto tuple = boost::asio::as_tuple(boost::asio::use_awaitable);
        auto [accept_error] = co_await ws.async_accept(tuple);
        if (accept_error) co_return;
        boost::beast::flat_buffer buffer;
        long to_sink = 0;
        for (;;) {
            buffer.clear();
            auto [error, size] = co_await ws.async_read(buffer, tuple);
            if (error == boost::beast::websocket::error::closed) {
                std::lock_guard lock(mutex_);
                client_closes_.push_back(ws.reason().code);
                changed_.notify_all();
            }
            if (error) co_return;
            if (to_sink > 0) {
                if (--to_sink == 0 && !co_await send_text(ws, "sunk")) co_return;
                continue;
            }
            const std::string text = ws.got_text() ? boost::beast::buffers_to_string(buffer.data()) : std::string();
            long count = 0;
            std::size_t bytes = 0;
            if (text == "drop-me") {
                boost::beast::get_lowest_layer(ws).close();
                co_return;
            } else if (text == "close-me") {
                co_await ws.async_close(boost::beast::websocket::close_reason(static_cast<boost::beast::websocket::close_code>(closing_code), "bye"), tuple);
            } else if (std::sscanf(text.c_str(), "sink:%ld", &count) == 1) {
                to_sink = count;
            } else if (std::sscanf(text.c_str(), "flood:%ld:%zu", &count, &bytes) == 2) {
                const std::string message(bytes, 'f');
                for (long i = 0; i < count; ++i)
                    if (!co_await send_text(ws, message)) co_return;
            } else {
                ws.text(ws.got_text());
                auto [write_error, written] = co_await ws.async_write(buffer.data(), tuple);
                if (write_error) co_return;
            }
        }
    }

    template <class Socket>
    static boost::asio::awaitable<bool> send_text(Socket& ws, const std::string& text) {
        ws.text(true);
        auto [error, written] = co_await ws.async_write(boost::asio::buffer(text), boost::asio::as_tuple(boost::asio::use_awaitable));
        co_return !error;
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::acceptor tls_acceptor_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint16_t> client_closes_;
};

}  // namespace kestrine::test_support
