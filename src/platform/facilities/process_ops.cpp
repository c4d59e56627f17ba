#include <limits>

#include "platform/facilities/facility_ops.hpp"
#include "platform/facilities/op_args.hpp"

namespace kestrine {

namespace {

// The exit is requested before the answer goes out, so whoever sees the answer
// sees an exit already on its way.
void exit_process(Application& app, CommandCall& call) {
    ArgReader args(call);
    auto code = args.integer_or("code", 0);
    if (!args.failed() && (code < std::numeric_limits<int>::min() || code > std::numeric_limits<int>::max()))
        args.invalid("code", "an exit code");
    if (args.failed()) return call.reply.reject(args.take_error().text);
    app.request_exit(static_cast<int>(code));
    call.reply.resolve(Json());
}

void restart_process(Application& app, CommandCall& call) {
    app.request_relaunch();
    call.reply.resolve(Json());
}

}  // namespace

void add_process_ops(FacilityTable& table) {
    table["process.exit"] = exit_process;
    table["process.restart"] = restart_process;
}

}  // namespace kestrine
