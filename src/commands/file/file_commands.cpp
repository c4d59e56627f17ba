/*
 * Connects the page's file commands to the functions that do the work. A handler takes its
 * arguments by name, returns early if one is missing or unfit, calls into the file namespace or
 * the opener, and has as_json turn the outcome into an answer. Handlers return that answer, except
 * for file_open, which sends its own once the opener calls back. No state is kept between calls.
 */
#include "commands/file/file_commands.hpp"

#include "core/command_args.hpp"
#include "commands/file/dir_listing.hpp"
#include "commands/file/file_actions.hpp"
#include "commands/file/file_reading.hpp"
#include "commands/file/file_status.hpp"
#include "commands/file/path_text.hpp"
#include "platform/nul_text.hpp"

namespace kestrine {

namespace {

// Passes an error on as it is and moves a value into Json, so T must be convertible to Json.
template <class T>
Result<Json> as_json(Result<T> outcome) {
    if (!outcome) return outcome.take_error();
    return Json(std::move(outcome).value());
}

// The overload for work without a value: success is answered with null.
Result<Json> as_json(Result<void> outcome) {
    if (!outcome) return outcome.take_error();
    return Json(nullptr);
}

Result<Json> dir_list(Application&, const CommandCall& call) {
    auto dir_path = KESTRINE_TRY(arg_system_text(call, "dirPath"));
    auto show_hidden = KESTRINE_TRY(arg_bool(call, "showHidden"));
    return as_json(file::read_dir_listing(dir_path, show_hidden));
}

Result<Json> file_stat(Application&, const CommandCall& call) {
    auto path = KESTRINE_TRY(arg_system_text(call, "filePath"));
    return as_json(file::file_stat(path));
}

Result<Json> file_read(Application&, const CommandCall& call) {
    auto path = KESTRINE_TRY(arg_system_text(call, "filePath"));
    return as_json(file::read_file_for_page(path));
}

// Never fails: a path holding a NUL byte names nothing, so it does not exist.
Result<Json> file_exists(Application&, const CommandCall& call) {
    auto path = KESTRINE_TRY(arg_text(call, "filePath"));
    // The NUL test comes first and short-circuits, so file_exists is never given a path that a C
    // call would cut short at the NUL.
    return Json(!holds_nul(path) && file::file_exists(path));
}

Result<Json> save_temp_image(Application&, const CommandCall& call) {
    auto data = KESTRINE_TRY(arg_text(call, "dataBase64"));
    auto ext = KESTRINE_TRY(arg_text(call, "ext"));
    // The extension is passed on unchecked; write_paste_file refuses one holding "/" or NUL.
    return as_json(file::save_temp_image(data, ext));
}

Result<Json> file_save_as(Application&, const CommandCall& call) {
    auto source = KESTRINE_TRY(arg_system_text(call, "sourcePath"));
    auto destination = KESTRINE_TRY(arg_system_text(call, "destPath"));
    return as_json(file::copy_file_to(source, destination));
}

Result<Json> file_reveal(Application& app, const CommandCall& call) {
    auto path = KESTRINE_TRY(arg_system_text(call, "filePath"));
    // The parent is only tested for, not used: the opener receives the full path.
    if (!file::lexical_parent(path)) return fail("无法获取父目录");
    // The file manager reports a missing file only to itself: the page would hear success.
    if (!file::file_exists(path)) return fail("文件不存在: " + path);
    return as_json(app.opener().reveal(path));
}

// Answers when the opener has ended; no worker waits for it.
void file_open(Application& app, CommandCall& call) {
    // This function returns nothing, so KESTRINE_TRY does not fit, and a bad argument is rejected
    // by hand. That return also keeps the call from being answered a second time below.
    auto path = arg_system_text(call, "filePath");
    if (!path) return call.reply.reject(path.error());
    // The callback holds its own copy of reply, because `call` is a reference and may be gone by
    // the time the opener ends.
    app.opener().open_path(path.value(),
                           [reply = call.reply](Result<void> opened) { reply.send(as_json(std::move(opened))); });
}

}  // namespace

// Pairs each command name with its thread kind and handler. file_open leaves the third place null
// and fills the fourth, the form for a handler that replies by itself.
std::vector<CommandSpec> file_commands() {
    return {
        {"save_temp_image", CommandThread::Blocking, save_temp_image},
        {"file_save_as", CommandThread::Blocking, file_save_as},
        {"file_reveal", CommandThread::Task, file_reveal},
        {"file_open", CommandThread::Task, nullptr, file_open},
        {"dir_list", CommandThread::Blocking, dir_list},
        {"file_stat", CommandThread::Blocking, file_stat},
        {"file_read", CommandThread::Blocking, file_read},
        {"file_exists", CommandThread::Blocking, file_exists},
    };
}

}  // namespace kestrine
