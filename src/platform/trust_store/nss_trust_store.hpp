#pragma once
// The user's NSS certificate database (~/.pki/nssdb), read by Chromium-based
// browsers and other NSS programs, changed with certutil (Debian libnss3-tools).

#include "platform/trust_store/trust_store.hpp"

namespace kestrine {

class NssTrustStore : public TrustStore {
public:
    explicit NssTrustStore(std::filesystem::path home) : home_(std::move(home)) {}
    Result<void> trust_ca(const std::filesystem::path& ca_certificate) override;

    std::filesystem::path database_dir() const { return home_ / ".pki" / "nssdb"; }
    static constexpr const char* nickname = "Kestrine Development CA";

private:
    std::filesystem::path home_;
};

}  // namespace kestrine
