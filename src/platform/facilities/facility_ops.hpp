#pragma once
// The facility operations, one group per facility, and the two ways an
// operation answers: at once on the UI thread, or from the blocking pool.

#include <functional>
#include <memory>

#include "platform/application.hpp"
#include "platform/facilities/facility_table.hpp"
#include "platform/facilities/facility_state.hpp"

namespace kestrine {

using OpBody = std::function<Result<Json>(Application&, const CommandCall&)>;

// Runs `body` on the UI thread and answers with its outcome.
FacilityOp answer_now(OpBody body);
// Runs `body` on the blocking pool (file access) and answers from there.
FacilityOp answer_from_pool(OpBody body);

void add_app_ops(FacilityTable& table);
void add_window_ops(FacilityTable& table);
void add_path_ops(FacilityTable& table);
void add_dialog_ops(FacilityTable& table, std::shared_ptr<FacilityState> state);
void add_opener_ops(FacilityTable& table);
void add_fs_ops(FacilityTable& table, std::shared_ptr<FacilityState> state);
void add_event_ops(FacilityTable& table, std::shared_ptr<FacilityState> state);
void add_process_ops(FacilityTable& table);

}  // namespace kestrine
