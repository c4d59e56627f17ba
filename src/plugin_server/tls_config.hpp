#pragma once
// The shared TLS server configuration of the plug-in server's HTTPS side.

#include <boost/asio/ssl/context.hpp>
#include <memory>

#include "plugin_server/dev_certs.hpp"

namespace kestrine::plugin_server {

// No client authentication, no ALPN list; the certificates of `pair.certificate`
// as the chain and the first key of `pair.key`. The error is the whole
// diagnostic line, prefix included.
Result<std::shared_ptr<boost::asio::ssl::context>> load_tls_config(const CertPair& pair);

}  // namespace kestrine::plugin_server
