#pragma once
// The bridge to the gateway socket, for pages that cannot open it themselves:
// the host holds the WebSocket and relays text frames both ways.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/dispatcher.hpp"

namespace kestrine {

class BridgeOutbox;

// One bridge per calling window, so a second window falling back to the bridge
// does not take over the first one's connection.
struct GwBridgeSlot {
    std::shared_ptr<BridgeOutbox> sender;  // the current connection's outgoing queue
    std::uint64_t generation = 0;          // bumped by every connect and disconnect
};

class GwBridgeState {
public:
    std::mutex mutex;
    std::map<std::string, GwBridgeSlot, std::less<>> windows;
};

std::vector<CommandSpec> gw_bridge_commands();

// Closes every bridge; at exit, while the runtime that carries them still runs.
void close_all_bridges(Application& app);

}  // namespace kestrine
