#include "platform/facilities/facility_ops.hpp"

namespace kestrine {

namespace {

// The version of this desktop framework layer, as pages asking for it see it.
constexpr const char* framework_version = "1.0.0";

FacilityOp context_value(std::function<Json(const AppContext&)> read) {
    return answer_now([read = std::move(read)](Application& app, const CommandCall&) -> Result<Json> {
        return read(app.context());
    });
}

}  // namespace

void add_app_ops(FacilityTable& table) {
    table["app.version"] = context_value([](const AppContext& c) { return Json(c.config.version); });
    table["app.name"] = context_value([](const AppContext& c) { return Json(c.config.product_name); });
    table["app.identifier"] = context_value([](const AppContext& c) { return Json(c.config.identifier); });
    table["app.framework_version"] = context_value([](const AppContext&) { return Json(framework_version); });
    // Linux builds run unpackaged: no bundle type.
    table["app.bundle_type"] = context_value([](const AppContext&) { return Json(); });
    table["app.supports_multiple_windows"] = context_value([](const AppContext&) { return Json(true); });
    // The desktop raises no application-level page events: nothing to register.
    table["app.register_listener"] = context_value([](const AppContext&) { return Json(); });
    table["app.remove_listener"] = context_value([](const AppContext&) { return Json(); });
}

}  // namespace kestrine
