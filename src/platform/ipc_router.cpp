/*
 * Takes a page call through a chain of checks that ends in one rejection or in a handler that
 * receives the call. The order decides which text the page sees: an unknown facility is "not
 * found" before access is checked, and a refused operation gets the refusal whether or not it
 * exists.
 */
#include "platform/ipc_router.hpp"

#include <algorithm>
#include <iterator>

namespace kestrine {

std::string acl_refusal(std::string_view key) {
    return "Command " + std::string(key) + " not allowed by ACL";
}

namespace {
std::string not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// Whether a key of the sorted table begins with "facility.".
template <class Table>
bool has_facility(const Table& table, std::string_view facility) {
    // The dot keeps "ab" from matching "abc.read". Keys with the prefix sort together from the
    // lower bound on, so looking at one entry is enough.
    std::string prefix = std::string(facility) + ".";
    auto first = table.lower_bound(prefix);
    return first != table.end() && std::string_view(first->first).starts_with(prefix);
}

}  // namespace

bool IpcRouter::names_known_facility(std::string_view key) const {
    std::string_view facility = key.substr(0, key.find('.'));
    return has_facility(facilities_, facility) || has_facility(app_.context().authority.allowed(), facility) ||
           std::ranges::find(unimplemented_facilities, facility) != std::end(unimplemented_facilities);
}

// The state is declared before the table because members are built in that order and the table
// needs it.
IpcRouter::IpcRouter(Application& app, AppHooks& hooks)
    : app_(app), hooks_(hooks), facility_state_(make_facility_state()),
      facilities_(build_facility_table(facility_state_)) {}

void IpcRouter::handle(CommandCall call) {
    // Frames and pages that are not the application's own get no channel at all.
    if (!call.origin.trusted() || !app_.window(call.origin.window_label)) {
        call.reply.reject(acl_refusal(call.name));
        return;
    }
    if (!is_facility_key(call.name)) {
        // A hook that returns false must leave the reply unused, since it is rejected here.
        if (!hooks_.commands || !hooks_.commands(app_, call)) call.reply.reject(not_found(call.name));
        return;
    }
    if (!names_known_facility(call.name)) {
        call.reply.reject(not_found(call.name));
        return;
    }
    if (auto refusal = app_.context().authority.check(call.name, call.origin.window_label, call.origin.own_page)) {
        call.reply.reject(*refusal);
        return;
    }
    // A permitted key can still lack an operation, as a facility also counts as known through the
    // access tables or the unimplemented list.
    auto op = facilities_.find(call.name);
    if (op == facilities_.end()) {
        call.reply.reject(not_found(call.name));
        return;
    }
    op->second(app_, call);
}

}  // namespace kestrine
