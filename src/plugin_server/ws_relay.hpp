#pragma once
// One relayed WebSocket: an accepted page connection joined to a new gateway connection.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "plugin_server/server_options.hpp"

namespace kestrine::plugin_server {

// Connects to the gateway and passes every message both ways unchanged (text
// stays text, binary stays binary) until one side closes; the other side is
// then closed with the same close reason. A gateway that cannot be reached
// closes the page's socket with "try again later".
template <class ClientStream>
boost::asio::awaitable<void> relay_to_gateway(boost::beast::websocket::stream<ClientStream&>& client,
                                              const GatewayAddress& gateway);

}  // namespace kestrine::plugin_server
