#pragma once
// A plug-in root in a temporary folder, a thread for the server, and the
// server's lines as they are written.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "plugin_server/plugin_server.hpp"
#include "support/files.hpp"
#include "support/free_port.hpp"
#include "support/temp_dir.hpp"

namespace kestrine::test_support {

class LogRecorder {
public:
    plugin_server::LogLine sink() {
        return [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
            changed_.notify_all();
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Waits up to 10 s for a line that starts with `prefix`.
    bool wait_for_line(const std::string& prefix) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::any_of(lines_.begin(), lines_.end(), [&](const auto& line) { return line.starts_with(prefix); });
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

class ServerTest : public ::testing::Test {
protected:
    // Options of a server on ports the system picks, relaying to `gateway_port`.
    plugin_server::ServerOptions options(std::uint16_t gateway_port = 1) {
        plugin_server::ServerOptions chosen;
        chosen.https_port = 0;
        chosen.http_port = 0;
        chosen.gateway.port = gateway_port;
        chosen.log = log.sink();
        return chosen;
    }
    std::filesystem::path root() const { return dir.path() / "data" / "plugins"; }

    // A plain HTTP server on the plug-in root; its port.
    std::uint16_t serve_http(std::uint16_t gateway_port = 1) {
        auto port = plugin_server::serve(server.io(), root(), std::nullopt, options(gateway_port));
        EXPECT_TRUE(port.has_value());
        return port.value_or(0);
    }

    TempDir dir;
    LogRecorder log;
    plugin_server::ServerThread server;  // after the recorder: its tasks are gone before the recorder goes
};

}  // namespace kestrine::test_support
