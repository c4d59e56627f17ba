#pragma once
// Reading PEM certificate and key files with OpenSSL.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kestrine::plugin_server {

template <auto free_function>
struct OpenSslFree {
    template <class T>
    void operator()(T* object) const { free_function(object); }
};
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY_free>>;

// The text of OpenSSL's latest error on this thread (the queue is emptied).
std::string openssl_error_text();

// Every "CERTIFICATE" block of the file that parses, in order; blocks that do
// not parse are skipped. The error is why the file could not be read.
Result<std::vector<X509Ptr>> read_certificates(const std::filesystem::path& file);

struct PrivateKeyRead {
    KeyPtr key;               // the first private key, or null
    std::string parse_error;  // set when the first key block does not parse
};

// The first private key block of the file (PKCS#8, RSA or EC). The error is
// why the file could not be read.
Result<PrivateKeyRead> read_private_key(const std::filesystem::path& file);

}  // namespace kestrine::plugin_server
