#pragma once
// HTTP/1 with connection upgrades on one connection, plain or TLS.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/error.hpp>

#include "plugin_server/router.hpp"

namespace kestrine::plugin_server {

// Answers requests until the peer is done; a "/ws" upgrade hands the
// connection to the relay. No error when the peer simply went away.
template <class Stream>
boost::asio::awaitable<boost::beast::error_code> serve_http(Stream& stream, const Router& router);

}  // namespace kestrine::plugin_server
