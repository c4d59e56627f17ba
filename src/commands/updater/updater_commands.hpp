#pragma once
// The update commands: the release-manifest check, and the signed update's
// prepare and install (download, signature check, swap, relaunch).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "core/dispatcher.hpp"

namespace kestrine {

// How the updater reaches its servers. Absent from the state, the defaults hold;
// only tests and the browser-test harness register one (to trust their own CA).
struct UpdaterNetwork {
    std::optional<std::filesystem::path> ca_file;  // replaces the system CAs for update requests
    std::chrono::milliseconds manifest_limit{12000};
    std::chrono::milliseconds stall_limit{30000};
};

// The signed feed's offer for this platform.
struct SignedUpdate {
    std::string current_version;
    std::string version;
    std::string url;  // https only
    std::string signature;
    std::uint64_t max_bytes = 0;  // the size the feed declares, else the fixed maximum
};

// The most an update download may hold when the feed declares no size.
inline constexpr std::uint64_t max_update_bytes = 512ull << 20;

// At most one prepared update; an install takes it out. Registered at setup.
struct PendingAppUpdate {
    std::mutex mutex;
    std::optional<SignedUpdate> update;
    std::atomic<bool> installing{false};
};

std::vector<CommandSpec> updater_commands();

}  // namespace kestrine
