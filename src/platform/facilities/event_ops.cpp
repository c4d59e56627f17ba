/*
 * Turns page calls into listener changes and event deliveries. Both listening operations share one
 * body that differs in the EventListeners method it calls, and they register under the label of
 * the calling window, so a page changes its own window's entries. Emitting checks the event name
 * first and then hands the payload to the application.
 */
#include <algorithm>
#include <cctype>

#include "platform/facilities/facility_ops.hpp"
#include "platform/facilities/op_args.hpp"

namespace kestrine {

namespace {

// std::isalnum is undefined for negative values, so callers pass the character as unsigned char.
bool is_event_name_char(unsigned char c) { return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_'; }

std::string event_name(ArgReader& args) {
    auto event = args.string("event");
    // all_of is true for an empty string, hence the separate test for emptiness.
    bool valid = !event.empty() && std::all_of(event.begin(), event.end(), [](char c) {
        return is_event_name_char(static_cast<unsigned char>(c));
    });
    if (!args.failed() && !valid) args.invalid("event", "a name of letters, digits, '-', '/', ':' and '_'");
    return event;
}

using ListenerChange = void (EventListeners::*)(const std::string&, const std::string&);

// The calling window starts or stops receiving the event.
FacilityOp change_listening(std::shared_ptr<FacilityState> state, ListenerChange change) {
    // The operation holds its own shared reference to the state, so the listeners exist as long as
    // the table entry does.
    return answer_now([state, change](Application&, const CommandCall& call) -> Result<Json> {
        ArgReader args(call);
        auto event = event_name(args);
        if (args.failed()) return args.take_error();
        (state->listeners.*change)(call.origin.window_label, event);
        return Json();
    });
}

Result<Json> emit(Application& app, const CommandCall& call) {
    ArgReader args(call);
    auto event = event_name(args);
    if (args.failed()) return args.take_error();
    // An absent payload is delivered as JSON null.
    app.emit_all(event, args.value("payload"));
    return Json();
}

Result<Json> emit_to(Application& app, const CommandCall& call) {
    ArgReader args(call);
    auto target = args.string("target");
    auto event = event_name(args);
    if (args.failed()) return args.take_error();
    if (!app.emit_to(target, event, args.value("payload"))) return fail("window not found");
    return Json();
}

}  // namespace

void add_event_ops(FacilityTable& table, std::shared_ptr<FacilityState> state) {
    table["event.listen"] = change_listening(state, &EventListeners::listen);
    table["event.unlisten"] = change_listening(state, &EventListeners::unlisten);
    table["event.emit"] = answer_now(emit);
    table["event.emit_to"] = answer_now(emit_to);
}

}  // namespace kestrine
