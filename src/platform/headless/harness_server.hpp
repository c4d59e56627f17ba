#pragma once
// Serves the page table over loopback HTTP and carries page calls over a
// WebSocket at /ipc, so a browser can drive the headless application.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "platform/headless/headless_app.hpp"
#include "platform/page_table.hpp"

namespace kestrine::headless {

class HarnessServer {
public:
    HarnessServer(HeadlessApp& app, const PageTable& pages);
    ~HarnessServer();

    // Binds 127.0.0.1:port (0 picks a free one) and serves on a thread of its own.
    Result<void> start(std::uint16_t port);
    void stop();

    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    std::string address() const;  // http://127.0.0.1:PORT/?token=TOKEN

private:
    HeadlessApp& app_;
    const PageTable& pages_;
    std::string token_;
    std::uint16_t port_ = 0;
    boost::asio::io_context io_;
    std::thread thread_;
};

// A fresh random access token: 32 hexadecimal digits.
std::string make_access_token();

}  // namespace kestrine::headless
