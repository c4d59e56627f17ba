/*
 * Hands URLs and files to the application's opener. A URL must pass the configured opener scope
 * first, and a path to reveal must be absolute and exist. Both URL operations share one body and
 * differ in the argument that holds the URL.
 */
#include <filesystem>
#include <system_error>

#include "platform/facilities/facility_ops.hpp"
#include "platform/facilities/op_args.hpp"

namespace kestrine {

namespace {

// The shell's open takes only what the opener would open: the same URL scope.
FacilityOp open_url(const char* key) {
    // Only the pointer to the key is captured, so it must stay valid as long as the table; string
    // literals do.
    return answer_now([key](Application& app, const CommandCall& call) -> Result<Json> {
        ArgReader args(call);
        auto url = args.string(key);
        if (args.failed()) return args.take_error();
        if (!OpenerScope(app.context().scopes.opener).allows(url)) return fail("Not allowed to open url " + url);
        KESTRINE_TRY(app.opener().open_url(url));
        return Json();
    });
}

Result<Json> reveal_item(Application& app, const CommandCall& call) {
    ArgReader args(call);
    auto path = args.string("path");
    if (!args.failed() && !std::filesystem::path(path).is_absolute()) args.invalid("path", "an absolute path");
    if (args.failed()) return args.take_error();
    std::error_code error;
    // A lookup that fails, for instance for lack of permission, also counts as not existing.
    if (!std::filesystem::exists(path, error)) return fail("path does not exist: " + path);
    KESTRINE_TRY(app.opener().reveal(path));
    return Json();
}

}  // namespace

void add_opener_ops(FacilityTable& table) {
    table["opener.open_url"] = open_url("url");
    table["opener.reveal_item_in_dir"] = answer_now(reveal_item);
    table["shell.open"] = open_url("path");
}

}  // namespace kestrine
