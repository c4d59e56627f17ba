#pragma once
// Every page call enters here, on the UI thread: the trust check, then either a
// facility operation (after the access check) or an application command.

#include <memory>

#include "platform/application.hpp"
#include "platform/facilities/facility_table.hpp"

namespace kestrine {

class IpcRouter {
public:
    IpcRouter(Application& app, AppHooks& hooks);

    void handle(CommandCall call);
    const FacilityState& facility_state() const { return *facility_state_; }

private:
    // "facility.operation" whose facility the framework implements or its access tables list.
    bool names_known_facility(std::string_view key) const;

    Application& app_;
    AppHooks& hooks_;
    std::shared_ptr<FacilityState> facility_state_;
    FacilityTable facilities_;
};

// Facility operations are named "facility.operation"; application commands have no dot.
inline bool is_facility_key(std::string_view name) { return name.find('.') != std::string_view::npos; }

std::string acl_refusal(std::string_view key);

}  // namespace kestrine
