#pragma once
// What the Office add-in commands act on: the user's home folder, the trust
// store for the development CA and the Office applications.

#include <filesystem>
#include <memory>

#include "commands/office_plugin/office_apps.hpp"
#include "platform/application.hpp"
#include "platform/trust_store/trust_store.hpp"

namespace kestrine {

struct OfficePluginState {
    std::filesystem::path home;  // empty when it cannot be determined
    std::shared_ptr<TrustStore> trust_store;
    std::shared_ptr<OfficeAppControl> apps;
};

// The desktop's: the home folder of the environment, the user's NSS database, pkill.
OfficePluginState desktop_office_plugin_state();

// The registered state, else the desktop's.
const OfficePluginState& office_plugin_state(Application& app);

}  // namespace kestrine
