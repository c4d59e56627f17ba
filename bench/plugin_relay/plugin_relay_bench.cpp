// Messages per second and round-trip latency through the plug-in server's
// "/ws" relay, against a direct connection to the same echo server, as ratios.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../../tests/host/plugin_server/echo_gateway.hpp"
#include "../../tests/host/plugin_server/relay_client.hpp"
#include "plugin_server/plugin_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using kestrine::test_support::RelayClient;

constexpr int round_trips = 5000;
constexpr int streamed_messages = 40000;
constexpr int burst = 100;
const std::string payload(256, 'k');

struct Measure {
    double messages_per_second = 0;
    double median_us = 0;
    double p99_us = 0;
};

Measure measure(RelayClient& client) {
    std::vector<double> latencies;
    latencies.reserve(round_trips);
    for (int i = 0; i < round_trips; ++i) {
        auto started = Clock::now();
        client.send_text(payload);
        (void)client.receive();
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    std::sort(latencies.begin(), latencies.end());
    auto started = Clock::now();
    for (int sent = 0; sent < streamed_messages; sent += burst) {
        for (int i = 0; i < burst; ++i) client.send_text(payload);
        for (int i = 0; i < burst; ++i) (void)client.receive();
    }
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return {streamed_messages / seconds, latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100]};
}

void print(const char* name, const Measure& m) {
    std::printf("%-7s %10.0f msg/s   round trip p50 %7.1f us   p99 %7.1f us\n", name, m.messages_per_second,
                m.median_us, m.p99_us);
}

}  // namespace

int main() {
    kestrine::test_support::EchoGateway gateway;
    kestrine::plugin_server::ServerThread server;
    kestrine::plugin_server::ServerOptions options;
    options.http_port = 0;
    options.gateway.port = gateway.port();
    options.log = [](const std::string&) {};
    auto root = std::filesystem::temp_directory_path() / "kestrine-bench-plugins";
    auto port = kestrine::plugin_server::serve(server.io(), root, std::nullopt, options);
    if (!port) {
        std::fprintf(stderr, "the plug-in server did not start\n");
        return 1;
    }
    RelayClient direct(gateway.port());
    RelayClient relayed(*port);
    if (direct.upgrade(std::nullopt, "/") != 101 || relayed.upgrade(std::nullopt) != 101) {
        std::fprintf(stderr, "WebSocket handshake failed\n");
        return 1;
    }
    Measure reference = measure(direct);
    Measure relay = measure(relayed);
    print("direct", reference);
    print("relay", relay);
    std::printf("relay/direct: throughput %.2f, round trip p50 %.2f, p99 %.2f\n",
                relay.messages_per_second / reference.messages_per_second, relay.median_us / reference.median_us,
                relay.p99_us / reference.p99_us);
    direct.close(1000);
    relayed.close(1000);
    std::filesystem::remove_all(root);
    return 0;
}
