/*
 * Turns page calls into operations on terminal sessions: create, write, resize and close. Each
 * handler first reads its arguments, then checks the calling window and the values, and only then
 * looks up the shared TerminalState, so a refused call never touches a session. Create, resize and
 * close return their answer, while write passes a callback to the session and replies through it.
 * Output travels the other way, from the session's thread through the sink made by channel_sink.
 */
#include "commands/terminal/terminal_commands.hpp"

#include "core/command_args.hpp"
#include "commands/terminal/terminal_start.hpp"

namespace kestrine {

namespace {

using namespace terminal;

// Counted in bytes: an id of 160 passes and one of 161 is refused.
constexpr std::size_t id_limit = 160;
constexpr std::size_t input_limit = 1024 * 1024;

// Compares the label of the window the call came from, so a call from another window fails
// whatever its arguments hold.
Result<void> from_main_window(const CommandCall& call) {
    if (call.origin.window_label != "main")
        return fail("Terminal commands are available only to the main application view");
    return {};
}

bool is_valid_id(const std::string& id) {
    if (id.empty() || id.size() > id_limit) return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

// Takes columns before rows, while TerminalSize stores rows first; the named initialisers keep the
// two from being swapped. 2 by 1 is the smallest size accepted and 1000 by 500 the largest.
Result<TerminalSize> checked_size(std::uint16_t cols, std::uint16_t rows) {
    if (cols < 2 || cols > 1000 || rows < 1 || rows > 500) return fail("Invalid terminal dimensions");
    return TerminalSize{.rows = rows, .cols = cols};
}

Result<TerminalState*> terminal_state(Application& app) {
    auto* state = app.state().get<TerminalState>();
    if (!state) return fail(std::string(registry_unavailable));
    return state;
}

// Called on the session's own thread, which holds the shell back while the page lags.
EventSink channel_sink(Channel channel) {
    // The result matters: when it is false, the session thread stops delivering, hangs up the
    // shell and reads the remaining output without sending it.
    return [channel = std::move(channel)](const EventText& message) {
        return channel.send_text(message.json, message.base64_field);
    };
}

// Runs on the blocking pool: it spawns the shell while holding the registry lock.
Result<Json> terminal_create(Application& app, const CommandCall& call) {
    auto id = KESTRINE_TRY(arg_text(call, "id"));
    auto cwd = KESTRINE_TRY(arg_optional_text(call, "cwd"));
    auto cols = KESTRINE_TRY(arg_u16(call, "cols"));
    auto rows = KESTRINE_TRY(arg_u16(call, "rows"));
    auto channel = KESTRINE_TRY(arg_channel(call, "onEvent"));

    KESTRINE_TRY(from_main_window(call));
    if (!is_valid_id(id)) return fail("Invalid terminal identifier");
    auto size = KESTRINE_TRY(checked_size(cols, rows));
    auto state = KESTRINE_TRY(terminal_state(app));

    // The channel is copied into the sink rather than moved, because the last argument still needs
    // it and C++ does not fix the order in which arguments are evaluated.
    auto created = KESTRINE_TRY(
        start_terminal(state->registry(), id, cwd, size, channel_sink(channel), channel.sink()));
    return Json(created);
}

// Shared ownership keeps the session alive between its look-up and the write, even if it leaves
// the registry meanwhile.
struct QueuedWrite {
    std::shared_ptr<TerminalSession> session;
    std::string data;
};

// Kept apart from terminal_write because KESTRINE_TRY returns the error to its caller, and that
// handler returns nothing and has to reject through the reply.
Result<QueuedWrite> checked_write(Application& app, const CommandCall& call) {
    auto id = KESTRINE_TRY(arg_text(call, "id"));
    auto data = KESTRINE_TRY(arg_text(call, "data"));

    KESTRINE_TRY(from_main_window(call));
    // The limit is in bytes and applies to one call; exactly 1 MiB still passes.
    if (data.size() > input_limit) return fail("Terminal input is too large");
    auto state = KESTRINE_TRY(terminal_state(app));
    auto found = KESTRINE_TRY(session(*state, id));
    return QueuedWrite{std::move(found), std::move(data)};
}

// Answers once the shell's terminal has taken every byte; the worker never waits for it.
void terminal_write(Application& app, CommandCall& call) {
    auto write = checked_write(app, call);
    if (!write) return call.reply.reject(write.error());
    // The callback holds its own copy of the reply, since it can run after this handler has
    // returned.
    write.value().session->write_input(std::move(write.value().data), [reply = call.reply](Result<void> written) {
        if (written) reply.resolve(nullptr);
        else reply.reject(written.error());
    });
}

Result<Json> terminal_resize(Application& app, const CommandCall& call) {
    auto id = KESTRINE_TRY(arg_text(call, "id"));
    auto cols = KESTRINE_TRY(arg_u16(call, "cols"));
    auto rows = KESTRINE_TRY(arg_u16(call, "rows"));

    KESTRINE_TRY(from_main_window(call));
    auto size = KESTRINE_TRY(checked_size(cols, rows));
    auto state = KESTRINE_TRY(terminal_state(app));
    auto found = KESTRINE_TRY(session(*state, id));
    // A size change never waits: it does not queue behind input.
    KESTRINE_TRY(found->resize(size));
    return Json(nullptr);
}

Result<Json> terminal_close(Application& app, const CommandCall& call) {
    auto id = KESTRINE_TRY(arg_text(call, "id"));

    KESTRINE_TRY(from_main_window(call));
    auto state = KESTRINE_TRY(terminal_state(app));
    // An error ends the call here, but an empty result only means there is nothing to stop, and
    // the page still gets null.
    auto removed = KESTRINE_TRY(remove_session(*state, id));
    // Stopping never waits: the session's own thread ends the shell.
    if (removed) removed->stop();
    return Json(nullptr);
}

}  // namespace

// terminal_write fills the fourth field and leaves the third null because it sends its own reply.
// The others return a Result, and only terminal_create needs a blocking thread.
std::vector<CommandSpec> terminal_commands() {
    return {
        {"terminal_close", CommandThread::Task, terminal_close},
        {"terminal_resize", CommandThread::Task, terminal_resize},
        {"terminal_write", CommandThread::Task, nullptr, terminal_write},
        {"terminal_create", CommandThread::Blocking, terminal_create},
    };
}

}  // namespace kestrine
