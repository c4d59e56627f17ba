#pragma once
// One relayed WebSocket: an accepted page connection joined to a new gateway connection.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/error.hpp>

#include "plugin_server/router.hpp"
#include "plugin_server/server_options.hpp"

namespace kestrine::plugin_server {

// Accepts the WebSocket upgrade `request` on `stream`, connects to the gateway
// and passes every message both ways unchanged (text stays text, binary stays
// binary) until one side closes; the other side is then closed with the same
// close reason. A gateway that cannot be reached closes the page's socket with
// "try again later". The error of the upgrade, if it failed.
template <class Stream>
boost::asio::awaitable<boost::beast::error_code> relay_to_gateway(Stream& stream, const Request& request,
                                                                  const GatewayAddress& gateway);

}  // namespace kestrine::plugin_server
