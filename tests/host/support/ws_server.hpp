/*
 * Accepts connections on one thread and gives each a further thread, which does the WebSocket
 * handshake and then runs the script. All socket calls block, so the io_context is never run. The
 * destructor stops the accepting and then waits for each script to return.
 */
#pragma once
// A WebSocket server on 127.0.0.1 whose every connection runs a test's script
// on a thread of its own.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <sys/socket.h>

#include <functional>
#include <list>
#include <thread>

namespace kestrine::test_support {

class ScriptedWsServer {
public:
    using Socket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;
    using Script = std::function<void(Socket&)>;

    // Port 0 lets the system pick a free port, which `port` reports. The acceptor already listens
    // when the constructor returns, so a client may connect at once.
    explicit ScriptedWsServer(Script script)
        : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}), script_(std::move(script)) {
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~ScriptedWsServer() {
        // A blocking accept wakes on shutdown, not on close.
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        // The accepting thread is joined first because it alone adds to `connections_`; afterwards
        // the list can be walked without a lock. A script that does not return blocks the second
        // join.
        thread_.join();
        for (auto& connection : connections_) connection.join();
    }

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    void accept_loop() {
        for (;;) {
            boost::system::error_code error;
            boost::asio::ip::tcp::socket socket(io_);
            acceptor_.accept(socket, error);
            if (error) return;
            connections_.emplace_back([this, socket = std::move(socket)]() mutable {
                Socket ws(std::move(socket));
                boost::system::error_code ignored;
                ws.accept(ignored);
                if (!ignored) {
                    try {
                        // Connections share this one function object and may call it at the same
                        // time, so state it captures needs its own locking. A system_error, such
                        // as a closed connection, just ends the script; another exception would
                        // leave the thread and end the process.
                        script_(ws);
                    } catch (const boost::system::system_error&) {
                    }
                }
            });
        }
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    Script script_;
    std::thread thread_;
    std::list<std::thread> connections_;
};

}  // namespace kestrine::test_support
