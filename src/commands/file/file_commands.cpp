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

template <class T>
Result<Json> as_json(Result<T> outcome) {
    if (!outcome) return outcome.take_error();
    return Json(std::move(outcome).value());
}

Result<Json> as_json(Result<void> outcome) {
    if (!outcome) return outcome.take_error();
    return Json(nullptr);
}

Result<Json> dir_list(Application&, const CommandCall& call) {
    auto dir_path = arg_system_text(call, "dirPath");
    if (!dir_path) return dir_path.take_error();
    auto show_hidden = arg_bool(call, "showHidden");
    if (!show_hidden) return show_hidden.take_error();
    return as_json(file::read_dir_listing(dir_path.value(), show_hidden.value()));
}

Result<Json> file_stat(Application&, const CommandCall& call) {
    auto path = arg_system_text(call, "filePath");
    if (!path) return path.take_error();
    return as_json(file::file_stat(path.value()));
}

Result<Json> file_read(Application&, const CommandCall& call) {
    auto path = arg_system_text(call, "filePath");
    if (!path) return path.take_error();
    return as_json(file::read_file_for_page(path.value()));
}

// Never fails: a path holding a NUL byte names nothing, so it does not exist.
Result<Json> file_exists(Application&, const CommandCall& call) {
    auto path = arg_text(call, "filePath");
    if (!path) return path.take_error();
    return Json(!holds_nul(path.value()) && file::file_exists(path.value()));
}

Result<Json> save_temp_image(Application&, const CommandCall& call) {
    auto data = arg_text(call, "dataBase64");
    if (!data) return data.take_error();
    auto ext = arg_text(call, "ext");
    if (!ext) return ext.take_error();
    return as_json(file::save_temp_image(data.value(), ext.value()));
}

Result<Json> file_save_as(Application&, const CommandCall& call) {
    auto source = arg_system_text(call, "sourcePath");
    if (!source) return source.take_error();
    auto destination = arg_system_text(call, "destPath");
    if (!destination) return destination.take_error();
    return as_json(file::copy_file_to(source.value(), destination.value()));
}

Result<Json> file_reveal(Application& app, const CommandCall& call) {
    auto path = arg_system_text(call, "filePath");
    if (!path) return path.take_error();
    if (!file::lexical_parent(path.value())) return fail("无法获取父目录");
    return as_json(app.opener().reveal(path.value()));
}

// Answers when the opener has ended; no worker waits for it.
void file_open(Application& app, CommandCall& call) {
    auto path = arg_system_text(call, "filePath");
    if (!path) return call.reply.reject(path.error());
    app.opener().open_path(path.value(),
                           [reply = call.reply](Result<void> opened) { reply.send(as_json(std::move(opened))); });
}

}  // namespace

std::vector<CommandSpec> file_commands() {
    return {
        {"save_temp_image", CommandThread::Task, save_temp_image},
        {"file_save_as", CommandThread::Task, file_save_as},
        {"file_reveal", CommandThread::Task, file_reveal},
        {"file_open", CommandThread::Task, nullptr, file_open},
        {"dir_list", CommandThread::Task, dir_list},
        {"file_stat", CommandThread::Task, file_stat},
        {"file_read", CommandThread::Task, file_read},
        {"file_exists", CommandThread::Task, file_exists},
    };
}

}  // namespace kestrine
