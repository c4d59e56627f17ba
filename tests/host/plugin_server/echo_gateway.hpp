#pragma once
// A WebSocket echo server on 127.0.0.1 standing in for the gateway: every
// message comes back with its kind (text or binary); the text "close-me" makes
// it close the connection itself with code 4001. It remembers the close codes
// its clients sent.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestrine::test_support {

class EchoGateway {
public:
    static constexpr std::uint16_t closing_code = 4001;

    EchoGateway() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~EchoGateway() {
        io_.stop();
        thread_.join();
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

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
    using Socket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

    boost::asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [error, socket] = co_await acceptor_.async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
            if (error) co_return;
            socket.set_option(boost::asio::ip::tcp::no_delay(true));
            boost::asio::co_spawn(io_, echo(Socket(std::move(socket))), boost::asio::detached);
        }
    }

    boost::asio::awaitable<void> echo(Socket ws) {
        constexpr auto tuple = boost::asio::as_tuple(boost::asio::use_awaitable);
        auto [accept_error] = co_await ws.async_accept(tuple);
        if (accept_error) co_return;
        boost::beast::flat_buffer buffer;
        for (;;) {
            auto [error, size] = co_await ws.async_read(buffer, tuple);
            if (error == boost::beast::websocket::error::closed) {
                std::lock_guard lock(mutex_);
                client_closes_.push_back(ws.reason().code);
                changed_.notify_all();
            }
            if (error) co_return;
            if (ws.got_text() && boost::beast::buffers_to_string(buffer.data()) == "close-me") {
                co_await ws.async_close(boost::beast::websocket::close_reason(static_cast<boost::beast::websocket::close_code>(closing_code), "bye"), tuple);
                continue;  // reads on until the peer's answer to the close arrives
            }
            ws.text(ws.got_text());
            auto [write_error, written] = co_await ws.async_write(buffer.data(), tuple);
            if (write_error) co_return;
            buffer.consume(size);
        }
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint16_t> client_closes_;
};

}  // namespace kestrine::test_support
