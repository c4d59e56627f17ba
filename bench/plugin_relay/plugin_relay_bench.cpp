// Messages per second each way and round-trip latency through the plug-in
// server's TLS "/ws" relay (client -> TLS /ws -> the backend WebSocket), against
// a direct TLS WebSocket connection to the same backend, as ratios. The two
// paths take turns, several rounds each and each going first in every other
// round, so that load on the machine falls on both.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "../../tests/host/plugin_server/echo_gateway.hpp"
#include "../../tests/host/plugin_server/relay_client.hpp"
#include "plugin_server/plugin_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using kestrine::test_support::TlsRelayClient;
namespace plugin_server = kestrine::plugin_server;

// An odd number gives a true middle value for the median. With 5, the direct path goes first in
// rounds 0, 2 and 4, the relay in 1 and 3.
constexpr int rounds = 5;
constexpr int round_trips = 2000;
constexpr int one_way_messages = 20000;
constexpr int echoed_messages = 20000;
// Must divide `echoed_messages`, or the last burst would send more than the rate counts; 20000 /
// 100 makes 200 full bursts.
constexpr int burst = 100;
constexpr std::size_t payload_bytes = 256;
const std::string payload(payload_bytes, 'k');

// A relay/direct ratio above 1 means a faster relay for the three rates, but a slower one for the
// two latencies.
struct Measure {
    double upstream = 0;    // messages/s, client to backend
    double downstream = 0;  // messages/s, backend to client
    double echoed = 0;      // messages/s echoed, bursts of `burst` both ways at once
    double median_us = 0;
    double p99_us = 0;
};

double seconds_since(Clock::time_point started) {
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// Four phases run one after another on the same connection. Each must receive every answer it is
// owed, because a leftover message would be taken for the first answer of the next phase.
Measure measure(TlsRelayClient& client) {
    Measure m;
    std::vector<double> latencies;
    latencies.reserve(round_trips);
    for (int i = 0; i < round_trips; ++i) {
        auto started = Clock::now();
        client.send_text(payload);
        (void)client.receive();
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }
    std::sort(latencies.begin(), latencies.end());
    // With 2000 sorted samples these are index 1000, the upper of the two middle values, and index
    // 1980.
    m.median_us = latencies[latencies.size() / 2];
    m.p99_us = latencies[latencies.size() * 99 / 100];

    auto started = Clock::now();
    // Announces how many messages follow. The clock stops at the single answer and not at the last
    // send, so messages still sitting in a send buffer do not pass for delivered.
    client.send_text("sink:" + std::to_string(one_way_messages));
    for (int i = 0; i < one_way_messages; ++i) client.send_text(payload);
    (void)client.receive();  // "sunk"
    m.upstream = one_way_messages / seconds_since(started);

    started = Clock::now();
    // Asks for "flood:20000:256", so the downstream messages have the same size as the upstream
    // ones. The request itself is inside the timed span.
    client.send_text("flood:" + std::to_string(one_way_messages) + ":" + std::to_string(payload_bytes));
    for (int i = 0; i < one_way_messages; ++i) (void)client.receive();
    m.downstream = one_way_messages / seconds_since(started);

    started = Clock::now();
    // Reading back each burst before sending the next keeps at most 100 messages, or 25600 payload
    // bytes, under way. Sending everything first could fill the buffers in both directions and
    // stall both ends.
    for (int sent = 0; sent < echoed_messages; sent += burst) {
        for (int i = 0; i < burst; ++i) client.send_text(payload);
        for (int i = 0; i < burst; ++i) (void)client.receive();
    }
    m.echoed = echoed_messages / seconds_since(started);
    return m;
}

// Takes a copy, so the caller's round order survives the sort. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median over the rounds of one figure, of each path and of their ratio.
void report(const char* name, const std::vector<Measure>& direct, const std::vector<Measure>& relay,
            const std::function<double(const Measure&)>& figure, const char* unit) {
    // Ratios are formed within a round, where both paths ran close together, and only then reduced
    // to a median. Direct 100, 200, 400 against relay 90, 100, 320 gives 0.9, 0.5, 0.8 and so
    // 0.80, while the ratio of the medians would be 0.50.
    std::vector<double> d, r, ratio;
    for (std::size_t i = 0; i < direct.size(); ++i) {
        d.push_back(figure(direct[i]));
        r.push_back(figure(relay[i]));
        ratio.push_back(r.back() / d.back());
    }
    std::printf("%-22s direct %9.1f %-5s relay %9.1f %-5s relay/direct %.2f (rounds %.2f..%.2f)\n", name, median(d),
                unit, median(r), unit, median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()));
}

}  // namespace

int main() {
    // The process id keeps the folders of simultaneous runs apart.
    auto root = std::filesystem::temp_directory_path() / ("kestrine-bench-relay-" + std::to_string(::getpid()));
    auto certs = root / "certs";
    if (!plugin_server::generate_dev_certs(certs, std::chrono::system_clock::now())) {
        std::fprintf(stderr, "no development certificate\n");
        return 1;
    }
    const plugin_server::CertPair pair{certs / plugin_server::certificate_file, certs / plugin_server::key_file};
    // Declared before the server and the clients, so it is destroyed after them and outlives the
    // connections that lead to it.
    kestrine::test_support::EchoGateway backend(pair.certificate, pair.key);
    plugin_server::ServerThread server;
    plugin_server::ServerOptions options;
    // Port 0 lets the system choose; the port to connect to is the one serve returns.
    options.https_port = 0;
    // The relay reaches the backend through port(), while the direct client below uses tls_port(),
    // so on both paths the client itself speaks TLS.
    options.gateway.port = backend.port();
    options.log = [](const std::string&) {};
    auto port = plugin_server::serve(server.io(), root / "plugins", pair, options);
    if (!port) {
        std::fprintf(stderr, "the plug-in server did not start\n");
        return 1;
    }
    auto tls = kestrine::test_support::tls_client(certs / plugin_server::own_ca_file);
    TlsRelayClient direct(backend.tls_port(), *tls, "localhost");
    TlsRelayClient relayed(*port, *tls, "localhost");
    // 101 is HTTP's Switching Protocols, the answer that turns the connection into a WebSocket.
    if (direct.upgrade(std::nullopt, "/") != 101 || relayed.upgrade(std::nullopt) != 101) {
        std::fprintf(stderr, "WebSocket handshake failed\n");
        return 1;
    }
    // The paths take turns going first, so that neither always meets a warmer machine.
    std::vector<Measure> reference, relay;
    // Whichever path goes first, each round adds one entry to both lists, so equal indexes belong
    // to the same round, as report requires.
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            reference.push_back(measure(direct));
            relay.push_back(measure(relayed));
        } else {
            relay.push_back(measure(relayed));
            reference.push_back(measure(direct));
        }
    }
    std::printf("TLS, %zu-byte text messages, median of %d rounds\n", payload_bytes, rounds);
    report("client to backend", reference, relay, [](const Measure& m) { return m.upstream; }, "msg/s");
    report("backend to client", reference, relay, [](const Measure& m) { return m.downstream; }, "msg/s");
    report("echo, bursts of 100", reference, relay, [](const Measure& m) { return m.echoed; }, "msg/s");
    report("round trip p50", reference, relay, [](const Measure& m) { return m.median_us; }, "us");
    report("round trip p99", reference, relay, [](const Measure& m) { return m.p99_us; }, "us");
    // 1000 is the WebSocket code for a normal closure.
    direct.close(1000);
    relayed.close(1000);
    std::filesystem::remove_all(root);
    return 0;
}
