/*
 * Finds a command by its exact name and answers it on the calling thread, or moves it to a runtime
 * task.
 */
#include "app/dispatcher.hpp"

namespace kestrine {

CommandTable::CommandTable(std::vector<CommandSpec> commands) : commands_(std::move(commands)) {
    // The index points into commands_, so the vector must stay unchanged once filled.
    for (const auto& spec : commands_) by_name_.emplace(spec.name, &spec);
}

bool CommandTable::dispatch(Application& app, CommandCall& call) const {
    auto it = by_name_.find(call.name);
    if (it == by_name_.end()) return false;
    const CommandSpec& spec = *it->second;
    if (spec.thread == CommandThread::Ui) {
        call.reply.send(spec.body(app, call));
        return true;
    }
    app.runtime().spawn([&app, body = spec.body, call = std::move(call)] { call.reply.send(body(app, call)); });
    return true;
}

}  // namespace kestrine
