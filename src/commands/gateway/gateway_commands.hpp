#pragma once
// The gateway commands: where the gateway listens, and starting, stopping and
// restarting its process.

#include <optional>
#include <string>
#include <vector>

#include "core/app_config.hpp"
#include "core/dispatcher.hpp"

namespace kestrine {

struct GatewayConfig {
    std::string url;
    std::optional<std::string> token;
    // False when the address leads off this machine: the token and sign-in passwords
    // then cross the network unencrypted, and the pages say so.
    bool on_this_machine = true;
};

// The keys always present, in this order; a missing token is null.
void to_json(Json& json, const GatewayConfig& config);
GatewayConfig gateway_config_of(const AppConfig& config);

// Whether `host` names this machine: a loopback name or address, this machine's own name,
// or an address of one of its network interfaces. The empty host stands for 127.0.0.1.
bool is_on_this_machine(const std::string& host);

// The line written at start when the configured gateway is elsewhere; nothing otherwise.
std::optional<std::string> remote_gateway_warning(const AppConfig& config);

std::vector<CommandSpec> gateway_commands();

}  // namespace kestrine
