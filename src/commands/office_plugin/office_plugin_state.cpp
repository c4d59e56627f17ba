/*
 * Supplies the add-in commands with a registered state or, failing that, one built for the
 * desktop.
 */
#include "commands/office_plugin/office_plugin_state.hpp"

#include "platform/trust_store/nss_trust_store.hpp"
#include "plugin_server/dev_certs.hpp"

namespace kestrine {

OfficePluginState desktop_office_plugin_state() {
    std::filesystem::path home = plugin_server::home_folder().value_or(std::filesystem::path());
    return {home, std::make_shared<NssTrustStore>(home), std::make_shared<PkillOfficeApps>()};
}

const OfficePluginState& office_plugin_state(Application& app) {
    if (const auto* registered = app.state().get<OfficePluginState>()) return *registered;
    // Built once, on the first call that finds no registered state; it is static because callers
    // receive a reference.
    static const OfficePluginState desktop = desktop_office_plugin_state();
    return desktop;
}

}  // namespace kestrine
