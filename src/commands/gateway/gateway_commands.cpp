#include "commands/gateway/gateway_commands.hpp"

#include <boost/asio/co_spawn.hpp>
#include <algorithm>
#include <chrono>
#include <thread>

#include "commands/gateway/process.hpp"
#include "commands/gateway/readiness.hpp"
#include "core/command_args.hpp"

namespace kestrine {

namespace {

// An IPv6 address needs brackets in a URL, or its colons read as the port's.
std::string url_host(const std::string& host) {
    if (host.empty()) return "127.0.0.1";
    if (host.find(':') != std::string::npos && !host.starts_with('[')) return "[" + host + "]";
    return host;
}

Result<Json> null_or_error(Result<void> outcome) {
    if (!outcome) return outcome.take_error();
    return Json(nullptr);
}

Result<Json> get_gateway_config(Application& app, const CommandCall&) {
    const AppConfig* config = app.state().get<AppConfig>();
    return Json(gateway_config_of(config ? *config : AppConfig{}));
}

Result<Json> start_gateway(Application& app, const CommandCall&) { return null_or_error(start_gateway_sidecar(app)); }

Result<Json> stop_gateway(Application& app, const CommandCall&) { return null_or_error(stop_gateway_sidecar(app)); }

Result<Json> restart_gateway(Application& app, const CommandCall&) {
    KESTRINE_TRY(stop_gateway_sidecar(app));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return null_or_error(start_gateway_sidecar(app));
}

// Longer waits are cut to this, so that a forgotten page never holds a probe for long.
constexpr std::chrono::milliseconds longest_readiness_wait{10'000};

// Answers from the probe's completion: no worker waits for the gateway.
void gateway_readiness(Application& app, CommandCall& call) {
    auto wait = arg_u16(call, "waitMs");
    if (!wait) return call.reply.reject(wait.error());
    const AppConfig* config = app.state().get<AppConfig>();
    auto limit = std::min(std::chrono::milliseconds(wait.value()), longest_readiness_wait);
    boost::asio::co_spawn(app.runtime().io(), await_gateway_readiness(config ? *config : AppConfig{}, limit),
                          [reply = call.reply](std::exception_ptr failure, GatewayReadiness state) {
                              if (failure) return reply.reject("Gateway readiness could not be checked");
                              reply.resolve(Json(std::string(state)));
                          });
}

}  // namespace

void to_json(Json& json, const GatewayConfig& config) {
    json = Json{{"url", config.url}, {"token", json_or_null(config.token)}};
}

GatewayConfig gateway_config_of(const AppConfig& config) {
    return {"ws://" + url_host(config.host) + ":" + std::to_string(config.port), config.token};
}

std::vector<CommandSpec> gateway_commands() {
    return {
        {"get_gateway_config", CommandThread::Task, get_gateway_config},
        {"start_gateway", CommandThread::Blocking, start_gateway},
        {"stop_gateway", CommandThread::Blocking, stop_gateway},
        {"restart_gateway", CommandThread::Blocking, restart_gateway},
        {"gateway_readiness", CommandThread::Task, nullptr, gateway_readiness},
    };
}

}  // namespace kestrine
