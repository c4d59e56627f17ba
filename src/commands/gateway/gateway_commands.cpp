/*
 * Offers the gateway to the pages as commands that report its address, start, stop and restart it,
 * and probe its readiness. The table at the end pairs each command with its handler and the kind
 * of thread it runs on. Configuration comes from the application state, with defaults when none is
 * stored. The host checks decide whether the gateway is on this machine, which feeds both the
 * configuration record and the warning about unencrypted traffic.
 */
#include "commands/gateway/gateway_commands.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "commands/gateway/process.hpp"
#include "commands/gateway/readiness.hpp"
#include "core/command_args.hpp"

namespace kestrine {

namespace {

std::string lower_case(std::string_view text) {
    std::string lowered;
    // The cast matters: tolower is undefined for negative values, which bytes above 127 are where
    // char is signed.
    for (char c : text) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

// The addresses of this machine's network interfaces.
std::set<boost::asio::ip::address> interface_addresses() {
    std::set<boost::asio::ip::address> addresses;
    ifaddrs* list = nullptr;
    // On failure the set is empty, so an address of this machine other than loopback then counts
    // as remote.
    if (::getifaddrs(&list) != 0) return addresses;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Interfaces without an address are listed with a null pointer.
        if (!entry->ifa_addr) continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            addresses.insert(boost::asio::ip::address_v4(ntohl(ipv4->sin_addr.s_addr)));
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            boost::asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), ipv6->sin6_addr.s6_addr, bytes.size());
            addresses.insert(boost::asio::ip::address_v6(bytes));
        }
    }
    ::freeifaddrs(list);
    return addresses;
}

// An IPv6 address needs brackets in a URL, or its colons read as the port's.
std::string url_host(const std::string& host) {
    // An empty host means loopback here, in step with is_on_this_machine, which counts an empty
    // host as local.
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
    // Holds its thread for half a second between stop and start, one reason the command is
    // registered as Blocking.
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
    // A request for 60,000 ms is cut to 10,000, while 2,500 stays as it is.
    auto limit = std::min(std::chrono::milliseconds(wait.value()), longest_readiness_wait);
    boost::asio::co_spawn(app.runtime().io(), await_gateway_readiness(config ? *config : AppConfig{}, limit),
                          [reply = call.reply](std::exception_ptr failure, GatewayReadiness state) {
                              // After an exception the state carries no answer, so failure has to
                              // be tested first.
                              if (failure) return reply.reject("Gateway readiness could not be checked");
                              reply.resolve(Json(std::string(state)));
                          });
}

}  // namespace

void to_json(Json& json, const GatewayConfig& config) {
    json = Json{{"url", config.url}, {"token", json_or_null(config.token)}, {"onThisMachine", config.on_this_machine}};
}

GatewayConfig gateway_config_of(const AppConfig& config) {
    return {"ws://" + url_host(config.host) + ":" + std::to_string(config.port), config.token,
            is_on_this_machine(config.host)};
}

// Goes from cheap text comparisons to parsing an address and finally to listing the interfaces. No
// name is looked up on the network, so an alias of this machine that matches none of the names
// below counts as remote.
bool is_on_this_machine(const std::string& given) {
    // Brackets are URL notation and a trailing dot marks a fully qualified name; without them
    // "[::1]" parses as an address and "localhost." equals "localhost".
    std::string host = given.starts_with('[') && given.ends_with(']') ? given.substr(1, given.size() - 2) : given;
    while (host.ends_with('.')) host.pop_back();
    std::string name = lower_case(host);
    if (name.empty() || name == "localhost" || name.ends_with(".localhost")) return true;
    // The last byte is kept out of the call and stays zero, because a name that is cut off may
    // come back without a terminator.
    char own_name[256] = {};
    if (::gethostname(own_name, sizeof own_name - 1) == 0 && name == lower_case(own_name)) return true;
    boost::system::error_code error;
    auto address = boost::asio::ip::make_address(host, error);
    if (error) return false;  // another machine's name
    if (address.is_loopback() || address.is_unspecified()) return true;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    return interface_addresses().contains(address);
}

std::optional<std::string> remote_gateway_warning(const AppConfig& config) {
    auto gateway = gateway_config_of(config);
    if (gateway.on_this_machine) return std::nullopt;
    return "[Kestrine] Warning: the gateway " + gateway.url +
           " is not on this machine; its access token and sign-in passwords cross the network unencrypted (ws://)";
}

// Commands that control the process run as Blocking. The readiness probe has no returning handler,
// hence the null, because it answers through the call's reply.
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
