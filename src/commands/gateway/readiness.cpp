/*
 * Polls a TCP address until something accepts a connection there or the time is up. A host that is
 * not on this machine is answered before any socket is made; otherwise the address is resolved
 * once and each attempt uses that same endpoint list. Errors come back as values instead of
 * exceptions, so a refused connect simply leads to the next attempt.
 */
#include "commands/gateway/readiness.hpp"

#include "commands/gateway/gateway_commands.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace kestrine {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto use_tuple = net::as_tuple(net::use_awaitable);
// Loopback connections are refused or accepted at once; the limit only guards a stuck stack.
constexpr auto probe_limit = 500ms;
// A refused loopback connect costs next to nothing, and the page's start waits on the answer.
constexpr auto probe_pause = 10ms;

// The resolver takes an IPv6 literal bare: "[::1]" becomes "::1", while "[]" is too short and
// stays as it is.
std::string_view without_brackets(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

}  // namespace

net::awaitable<GatewayReadiness> await_gateway_readiness(AppConfig config, std::chrono::milliseconds wait) {
    if (!is_on_this_machine(config.host)) co_return gateway_remote;
    auto executor = co_await net::this_coro::executor;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const std::string host(config.host.empty() ? std::string_view("127.0.0.1") : without_brackets(config.host));
    tcp::resolver resolver(executor);
    auto [resolve_error, endpoints] = co_await resolver.async_resolve(host, std::to_string(config.port), use_tuple);
    if (resolve_error) co_return gateway_waiting;
    for (;;) {
        beast::tcp_stream probe(executor);
        probe.expires_after(probe_limit);
        auto [connect_error, endpoint] = co_await probe.async_connect(endpoints, use_tuple);
        if (!connect_error) co_return gateway_listening;
        // Tested after an attempt, so even a zero wait probes once. With a wait of 25 ms and
        // instant refusals, attempts start near 0, 10 and 20 ms, and the last one gives up because
        // 20 + 10 passes 25.
        if (std::chrono::steady_clock::now() + probe_pause > deadline) co_return gateway_waiting;
        net::steady_timer pause(executor, probe_pause);
        co_await pause.async_wait(use_tuple);
    }
}

}  // namespace kestrine
