#pragma once
// What the facilities keep while the application runs.

#include "platform/access/scopes.hpp"
#include "platform/facilities/event_listeners.hpp"
#include "platform/facilities/resource_table.hpp"

namespace kestrine {

struct FacilityState {
    FileScope files;  // grows with every file or folder picked in a dialog
    EventListeners listeners;
    ResourceTable resources;
};

}  // namespace kestrine
