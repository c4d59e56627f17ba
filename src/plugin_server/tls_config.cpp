/*
 * Builds a server-side TLS context from a certificate file and a key file. `load_tls_config` reads
 * and checks both before it creates the context, then `install_chain` puts them in; the first
 * failure ends the work with its message.
 */
#include "plugin_server/tls_config.hpp"

#include <openssl/ssl.h>

#include "platform/text.hpp"
#include "plugin_server/pem_files.hpp"

namespace kestrine::plugin_server {

namespace ssl = boost::asio::ssl;

namespace {

// `chain` must not be empty and starts with the server's own certificate: OpenSSL attaches the
// added ones to the certificate set before them. `add1` takes a reference of its own, so `chain`
// still frees its entries. The last check catches a key that does not belong to the certificate.
Result<void> install_chain(SSL_CTX* context, std::vector<X509Ptr>& chain, EVP_PKEY* key) {
    if (SSL_CTX_use_certificate(context, chain.front().get()) != 1) return fail(openssl_error_text());
    for (std::size_t i = 1; i < chain.size(); ++i)
        if (SSL_CTX_add1_chain_cert(context, chain[i].get()) != 1) return fail(openssl_error_text());
    if (SSL_CTX_use_PrivateKey(context, key) != 1 || SSL_CTX_check_private_key(context) != 1)
        return fail(openssl_error_text());
    return {};
}

}  // namespace

Result<std::shared_ptr<ssl::context>> load_tls_config(const CertPair& pair) {
    const std::string certificate_name = quoted_form(pair.certificate.string());
    auto chain = read_certificates(pair.certificate);
    if (!chain) return fail("[PluginServer] Cannot open cert " + certificate_name + ": " + chain.error());
    if (chain.value().empty()) return fail("[PluginServer] No certificates found in " + certificate_name);

    const std::string key_name = quoted_form(pair.key.string());
    auto key = read_private_key(pair.key);
    if (!key) return fail("[PluginServer] Cannot open key " + key_name + ": " + key.error());
    // Tested before the missing key, so that a damaged key is not reported as absent.
    if (!key.value().parse_error.empty()) return fail("[PluginServer] Key parse error: " + key.value().parse_error);
    if (!key.value().key) return fail("[PluginServer] No private key in " + key_name);

    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    // `tls_server` negotiates the version; these exclusions leave TLS 1.2 and later.
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    context->set_verify_mode(ssl::verify_none);
    auto installed = install_chain(context->native_handle(), chain.value(), key.value().key.get());
    if (!installed) return fail("[PluginServer] TLS config error: " + installed.error());
    return context;
}

}  // namespace kestrine::plugin_server
