/*
 * Registers the dialog operations, which read their arguments, show a dialog through app.dialogs()
 * and answer from its callback. The readers let ArgReader collect errors and check for them at the
 * end, so a bad argument rejects the call before a dialog opens. Open and save share one
 * FacilityState, where picked paths are admitted before the reply, so that a page can use a path
 * as soon as it receives it.
 */
#include <algorithm>

#include "platform/facilities/facility_ops.hpp"
#include "platform/facilities/op_args.hpp"

namespace kestrine {

namespace {

// Problems are recorded in `options` and not returned, so the caller must check options.failed()
// afterwards. Null gives an empty list without an error.
std::vector<FileFilter> read_filters(const Json& value, ArgReader& options) {
    std::vector<FileFilter> filters;
    if (value.is_null()) return filters;
    if (!value.is_array()) {
        options.invalid("filters", "an array of {name, extensions}");
        return filters;
    }
    for (const auto& item : value) {
        auto name = item.find("name");
        auto extensions = item.find("extensions");
        if (!item.is_object() || name == item.end() || !name->is_string() || extensions == item.end() ||
            !extensions->is_array() ||
            !std::all_of(extensions->begin(), extensions->end(), [](const Json& e) { return e.is_string(); })) {
            options.invalid("filters", "an array of {name, extensions}");
            // One bad entry drops the filters already read, too.
            return {};
        }
        filters.push_back(FileFilter{name->get<std::string>(), extensions->get<std::vector<std::string>>()});
    }
    return filters;
}

Result<OpenDialogOptions> read_open_options(const CommandCall& call) {
    ArgReader args(call);
    ArgReader options = args.nested("options");
    OpenDialogOptions open;
    open.title = options.optional_string("title").value_or("");
    open.default_path = options.optional_string("defaultPath").value_or("");
    open.directory = options.flag("directory", false);
    open.multiple = options.flag("multiple", false);
    open.filters = read_filters(options.value("filters"), options);
    // Each reader holds its own error, so both are checked; one in the outer arguments is reported
    // first.
    if (args.failed()) return args.take_error();
    if (options.failed()) return options.take_error();
    return open;
}

// Works as read_open_options does, but takes no directory or multiple flag.
Result<SaveDialogOptions> read_save_options(const CommandCall& call) {
    ArgReader args(call);
    ArgReader options = args.nested("options");
    SaveDialogOptions save;
    save.title = options.optional_string("title").value_or("");
    save.default_path = options.optional_string("defaultPath").value_or("");
    save.filters = read_filters(options.value("filters"), options);
    if (args.failed()) return args.take_error();
    if (options.failed()) return options.take_error();
    return save;
}

Result<MessageDialogOptions> read_message_options(const CommandCall& call) {
    ArgReader args(call);
    MessageDialogOptions message;
    message.message = args.string("message");
    message.title = args.optional_string("title").value_or("");
    message.kind = args.optional_string("kind").value_or("info");
    message.ok_label = args.optional_string("okLabel").value_or("");
    message.cancel_label = args.optional_string("cancelLabel").value_or("");
    // Tested after the default is filled in, so an omitted kind passes as "info" while an unknown
    // one is recorded as an error.
    if (message.kind != "info" && message.kind != "warning" && message.kind != "error")
        args.invalid("kind", "\"info\", \"warning\" or \"error\"");
    if (args.failed()) return args.take_error();
    return message;
}

// What the user picks becomes reachable by the file-access facility.
FacilityOp open_dialog(std::shared_ptr<FacilityState> state) {
    return [state](Application& app, CommandCall& call) {
        auto options = read_open_options(call);
        if (!options) return call.reply.reject(options.error());
        // Copied out because the callback may run after `options` is gone; the reply is captured
        // by value for the same reason.
        bool multiple = options.value().multiple;
        app.dialogs().open(options.value(), [state, reply = call.reply, multiple](std::vector<std::string> paths) {
            for (const auto& path : paths) state->files.allow(path);
            // Cancelling is a normal outcome: the page gets null, not a rejection.
            if (paths.empty()) return reply.resolve(Json());
            // The shape follows the request, not the number of picks: one path "/a" arrives as
            // ["/a"] when multiple is set, and as "/a" otherwise.
            reply.resolve(multiple ? Json(paths) : Json(paths.front()));
        });
    };
}

FacilityOp save_dialog(std::shared_ptr<FacilityState> state) {
    return [state](Application& app, CommandCall& call) {
        auto options = read_save_options(call);
        if (!options) return call.reply.reject(options.error());
        app.dialogs().save(options.value(), [state, reply = call.reply](std::optional<std::string> path) {
            if (!path) return reply.resolve(Json());
            // Admitted before the reply, or a page that acts on the path at once could be refused.
            state->files.allow(*path);
            reply.resolve(*path);
        });
    };
}

FacilityOp message_dialog() {
    return [](Application& app, CommandCall& call) {
        auto options = read_message_options(call);
        if (!options) return call.reply.reject(options.error());
        // Declining resolves with false; only bad arguments reject.
        app.dialogs().message(options.value(), [reply = call.reply](bool confirmed) { reply.resolve(confirmed); });
    };
}

}  // namespace

// The caller's `state` must be the one the file-access checks consult, or picks made here would
// have no effect there.
void add_dialog_ops(FacilityTable& table, std::shared_ptr<FacilityState> state) {
    table["dialog.open"] = open_dialog(state);
    table["dialog.save"] = save_dialog(state);
    table["dialog.message"] = message_dialog();
}

}  // namespace kestrine
