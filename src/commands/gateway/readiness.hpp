#pragma once
// Whether the gateway the pages are configured for listens yet. The host
// starts its gateway while the main page loads; a page that opened its socket
// before the gateway listens would fall back to the bridge for good, so it
// asks here first and tries its own socket once this answers "listening".

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <string_view>

#include "core/app_config.hpp"

namespace kestrine {

// "listening": a connection to the address succeeds; "waiting": none did
// within the wait; "remote": the address is not on this machine, so the host
// cannot speak for it and the page goes on as it would without asking.
using GatewayReadiness = std::string_view;
inline constexpr GatewayReadiness gateway_listening = "listening";
inline constexpr GatewayReadiness gateway_waiting = "waiting";
inline constexpr GatewayReadiness gateway_remote = "remote";

// Tries to connect to the configured address until one connection succeeds or
// `wait` has passed; answers right away for a remote address.
boost::asio::awaitable<GatewayReadiness> await_gateway_readiness(AppConfig config,
                                                                 std::chrono::milliseconds wait);

}  // namespace kestrine
