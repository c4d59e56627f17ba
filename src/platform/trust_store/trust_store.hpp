#pragma once
// Where the desktop keeps the certificate authorities it trusts for TLS servers.

#include <filesystem>

#include "platform/result.hpp"

namespace kestrine {

class TrustStore {
public:
    virtual ~TrustStore() = default;
    // Makes the CA certificate (a PEM file) trusted for TLS servers. The error
    // says why it could not be, for a user who then trusts it by hand.
    virtual Result<void> trust_ca(const std::filesystem::path& ca_certificate) = 0;
};

}  // namespace kestrine
