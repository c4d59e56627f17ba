#pragma once
// The application command table and its dispatcher: the table is data, the
// bodies are plain functions in their feature folders.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/application.hpp"

namespace kestrine {

enum class CommandThread {
    Ui,        // runs at once on the UI thread; answers there, now or from a UI completion
    Task,      // moved to a worker thread of the async runtime; never blocks
    Blocking,  // waits on a child process or the disk: runs on the blocking pool
};

// A body decodes its own arguments (command_args.hpp) and returns the JSON
// result or one error text.
using CommandBody = Result<Json> (*)(Application& app, const CommandCall& call);
// For the rare body that answers by itself, later or never (a relaunch).
using CommandHandler = void (*)(Application& app, CommandCall& call);

struct CommandSpec {
    std::string_view name;
    CommandThread thread;
    CommandBody body;
    CommandHandler handler = nullptr;  // used when `body` is null
};

// Tasks that share a key run one after another in arrival order; tasks with
// different keys run in parallel on the runtime. A task calls `done` when the
// next one may start, which may be later and on another thread.
class SerialLanes : public std::enable_shared_from_this<SerialLanes> {
public:
    using Task = std::function<void(std::function<void()> done)>;

    void run(Runtime& runtime, std::string key, Task task);

private:
    void start(Runtime& runtime, std::string key);
    void finished(Runtime& runtime, const std::string& key);

    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<Task>> lanes_;
};

// The lane of a call, when its order matters: one per terminal id and one per
// browser-view label, so keystrokes and input events keep their order.
std::optional<std::string> serial_lane_of(const CommandCall& call);

class CommandTable {
public:
    explicit CommandTable(std::vector<CommandSpec> commands);

    // True when the name is in the table (exact, case-sensitive): the call is then answered.
    bool dispatch(Application& app, CommandCall& call) const;
    const std::vector<CommandSpec>& commands() const { return commands_; }

private:
    std::vector<CommandSpec> commands_;
    std::unordered_map<std::string_view, const CommandSpec*> by_name_;
    std::shared_ptr<SerialLanes> lanes_ = std::make_shared<SerialLanes>();
};

}  // namespace kestrine
