#pragma once
// The local plug-in server: the add-in files of the plug-in root over HTTPS
// (HTTP without a development certificate) and the "/ws" relay to the gateway.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/application.hpp"
#include "plugin_server/dev_certs.hpp"
#include "plugin_server/server_options.hpp"

namespace kestrine::plugin_server {

// The server's sockets run on one I/O thread of their own: a relayed frame
// then never hops between the runtime's many worker threads, which cost the
// relay most of its throughput. Stopping it ends every connection.
class ServerThread {
public:
    ServerThread();
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    boost::asio::io_context& io() { return io_; }

    // A bind retry waits here, so that the application's exit does not wait out the retries.
    bool wait_unless_ending(std::chrono::milliseconds delay);
    void end_waits();

private:
    std::mutex wait_mutex_;
    std::condition_variable wait_signal_;
    bool ending_ = false;
    boost::asio::io_context io_{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    std::thread thread_;
};

// Managed state that keeps the server's thread for the application's lifetime.
struct PluginServerThread {
    std::shared_ptr<ServerThread> thread;
};

// The start task: returns at once. On the blocking pool it copies the shipped
// add-ins and ensures the development certificate, then serves HTTPS on
// 127.0.0.1:18803, or HTTP on 127.0.0.1:18802 without a certificate. Its
// failures are lines on standard error; nothing stops the server.
void start(Application& app, std::filesystem::path plugin_root);

// At exit: a start task still waiting for the HTTPS port gives up at once.
void stop_waiting(Application& app);

// Creates the plug-in root and starts serving on `io`: HTTPS with `certs`,
// else HTTP. Blocks while the HTTPS port is in use. The port it listens on, or
// nothing when it gave up (the reason is on `options.log`).
std::optional<std::uint16_t> serve(boost::asio::io_context& io, const std::filesystem::path& plugin_root,
                                   const std::optional<CertPair>& certs, const ServerOptions& options);

}  // namespace kestrine::plugin_server
