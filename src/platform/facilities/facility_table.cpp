/*
 * Builds the map from operation names to handlers and wraps plain bodies, which return a result,
 * into handlers that send that result as the reply. Groups that need lasting data share one
 * FacilityState.
 */
#include "platform/facilities/facility_table.hpp"

#include "platform/facilities/facility_ops.hpp"

namespace kestrine {

FacilityOp answer_now(OpBody body) {
    return [body = std::move(body)](Application& app, CommandCall& call) { call.reply.send(body(app, call)); };
}

FacilityOp answer_from_pool(OpBody body) {
    return [body = std::move(body)](Application& app, CommandCall& call) {
        // The job may start after this handler has returned, so it copies the body and the call;
        // the application is held by reference and must outlive the job.
        app.runtime().spawn_blocking([body, &app, call] { call.reply.send(body(app, call)); });
    };
}

FacilityTable build_facility_table(std::shared_ptr<FacilityState> state) {
    FacilityTable table;
    add_app_ops(table);
    add_window_ops(table);
    add_path_ops(table);
    add_dialog_ops(table, state);
    add_opener_ops(table);
    add_fs_ops(table, state);
    add_event_ops(table, state);
    add_process_ops(table);
    return table;
}

std::shared_ptr<FacilityState> make_facility_state() { return std::make_shared<FacilityState>(); }

bool window_listens(const FacilityState& state, const std::string& label, const std::string& event) {
    return state.listeners.listens(label, event);
}

}  // namespace kestrine
