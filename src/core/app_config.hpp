#pragma once
// Where the gateway listens and the token the pages present; made once at start-up.

#include <cstdint>
#include <optional>
#include <string>

namespace kestrine {

struct AppConfig {
    std::string host = "127.0.0.1";  // kept as given, even when empty
    std::uint16_t port = 18801;
    std::optional<std::string> token;
    // `updater.public_key`: the minisign key updates are checked against; the built-in one when absent.
    std::optional<std::string> updater_public_key;
};

}  // namespace kestrine
