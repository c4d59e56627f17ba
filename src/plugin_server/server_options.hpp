#pragma once
// Where the plug-in server listens, where it relays to, and where its lines go.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace kestrine::plugin_server {

// Receives one diagnostic line, without its line end. Called from any thread.
using LogLine = std::function<void(const std::string&)>;
// Waits out one bind retry delay; false when the wait was cut short because the application ends.
using RetryWait = std::function<bool(std::chrono::milliseconds)>;

void write_to_stderr(const std::string& line);
bool sleep_through(std::chrono::milliseconds delay);

struct GatewayAddress {
    std::string host = "127.0.0.1";  // an IP address: the relay never resolves names
    std::uint16_t port = 18801;
};

struct ServerOptions {
    std::uint16_t https_port = 18803;
    std::uint16_t http_port = 18802;  // only without a development certificate
    GatewayAddress gateway;           // fixed: not the configured gateway address
    int bind_attempts = 15;           // while the HTTPS port is in use
    std::chrono::milliseconds bind_retry_delay{1000};
    LogLine log = write_to_stderr;
    RetryWait wait_retry = sleep_through;
};

}  // namespace kestrine::plugin_server
