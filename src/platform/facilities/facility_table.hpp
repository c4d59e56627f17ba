#pragma once
// The framework's own page-side facilities (window, web view, path, app,
// dialog, opener, file system, event, process, shell), keyed "facility.operation".

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/command_call.hpp"

namespace kestrine {

class Application;
class FileScope;

// Runs on the UI thread and answers `call.reply` once (now or later).
using FacilityOp = std::function<void(Application&, CommandCall&)>;
using FacilityTable = std::map<std::string, FacilityOp, std::less<>>;

struct FacilityState;  // scopes and listeners that live as long as the application

// Facilities the framework offers although no operation of theirs is implemented here
// (the host's own commands do that work, and the access tables grant none of them):
// a call of one is refused by the tables, not unknown.
inline constexpr std::string_view unimplemented_facilities[] = {"updater"};

// Every facility operation this framework implements. The access check runs
// before any of them (see IpcRouter).
FacilityTable build_facility_table(std::shared_ptr<FacilityState> state);
std::shared_ptr<FacilityState> make_facility_state();

// Whether a web view of window `label` asked for host event `event`.
bool window_listens(const FacilityState& state, const std::string& label, const std::string& event);

}  // namespace kestrine
