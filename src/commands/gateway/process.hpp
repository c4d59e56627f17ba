#pragma once
// Supervision of the gateway process: the only place that starts it, watches
// it, restarts it after a crash and stops it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "commands/gateway/gateway_process.hpp"
#include "platform/application.hpp"

namespace kestrine {

namespace gateway {

// The holder behind the holder lock, shared with the monitors of its processes.
struct SidecarHolder {
    std::mutex mutex;
    std::condition_variable stop_requested;
    std::shared_ptr<GatewayProcess> child;  // absent when no gateway runs
    bool stopped = false;                   // set by every stop, cleared by a successful start
    std::uint64_t stop_count = 0;           // tells a restart pause that a stop came meanwhile
};

}  // namespace gateway

// Managed state: the one gateway process of the application, if any.
class GatewaySidecar {
public:
    GatewaySidecar() : holder_(std::make_shared<gateway::SidecarHolder>()) {}

    // The process id of the running gateway.
    std::optional<std::uint32_t> running_pid() const;
    const std::shared_ptr<gateway::SidecarHolder>& holder() const { return holder_; }

private:
    std::shared_ptr<gateway::SidecarHolder> holder_;
};

// Starts the gateway unless one runs. Blocking: the first start after an
// install or update unpacks the runtimes.
Result<void> start_gateway_sidecar(Application& app);
// Ends the running gateway, if any, and waits for it; no monitor restarts it.
Result<void> stop_gateway_sidecar(Application& app);

}  // namespace kestrine
