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
};

// Both keys always present, in this order; a missing token is null.
void to_json(Json& json, const GatewayConfig& config);
GatewayConfig gateway_config_of(const AppConfig& config);

std::vector<CommandSpec> gateway_commands();

}  // namespace kestrine
