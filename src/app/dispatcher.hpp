#pragma once
// The application command table and its dispatcher: the table is data, the
// bodies are plain functions in their feature folders.

#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/application.hpp"

namespace kestrine {

enum class CommandThread {
    Ui,    // runs at once on the UI thread, answered before the dispatcher returns
    Task,  // moved to a worker thread of the async runtime
};

// A body decodes its own arguments (command_args.hpp) and returns the JSON
// result or one error text.
using CommandBody = Result<Json> (*)(Application& app, const CommandCall& call);

struct CommandSpec {
    std::string_view name;
    CommandThread thread;
    CommandBody body;
};

class CommandTable {
public:
    explicit CommandTable(std::vector<CommandSpec> commands);

    // True when the name is in the table (exact, case-sensitive): the call is then answered.
    bool dispatch(Application& app, CommandCall& call) const;
    const std::vector<CommandSpec>& commands() const { return commands_; }

private:
    std::vector<CommandSpec> commands_;
    std::unordered_map<std::string_view, const CommandSpec*> by_name_;
};

}  // namespace kestrine
