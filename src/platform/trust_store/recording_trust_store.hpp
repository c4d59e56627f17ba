#pragma once
// A trust store for tests: remembers what it was asked to trust and answers as told.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/trust_store/trust_store.hpp"

namespace kestrine {

class RecordingTrustStore : public TrustStore {
public:
    Result<void> trust_ca(const std::filesystem::path& ca_certificate) override {
        std::lock_guard lock(mutex_);
        trusted_.push_back(ca_certificate);
        if (refusal_) return fail(*refusal_);
        return {};
    }

    // Every later request fails with `text`.
    void refuse_with(std::string text) {
        std::lock_guard lock(mutex_);
        refusal_ = std::move(text);
    }

    std::vector<std::filesystem::path> trusted() const {
        std::lock_guard lock(mutex_);
        return trusted_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> trusted_;
    std::optional<std::string> refusal_;
};

}  // namespace kestrine
