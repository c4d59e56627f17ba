/*
 * Finds a command by name and runs it on the thread its table entry asks for. UI commands run
 * inside dispatch; others are moved to the runtime, directly or through a serial lane when their
 * order matters. A lane is a queue per key whose front entry stands for the running task: run
 * starts a lane that was empty, and finished removes the front and starts the next. A task that
 * never calls done therefore holds up its lane for good.
 */
#include "core/dispatcher.hpp"

namespace kestrine {

CommandTable::CommandTable(std::vector<CommandSpec> commands) : commands_(std::move(commands)) {
    // The index points into commands_, so that vector must not change afterwards. Of two entries
    // with the same name, the first is the one found.
    for (const auto& spec : commands_) by_name_.emplace(spec.name, &spec);
}

bool CommandTable::dispatch(Application& app, CommandCall& call) const {
    auto it = by_name_.find(call.name);
    if (it == by_name_.end()) return false;
    const CommandSpec& spec = *it->second;
    // The captured spec refers to the table's own entry, so the table must outlive the tasks
    // queued from here.
    auto run = [&app, &spec](CommandCall& call) {
        if (spec.body) call.reply.send(spec.body(app, call));
        else spec.handler(app, call);
    };
    if (spec.thread == CommandThread::Ui) {
        run(call);
        return true;
    }
    bool blocking = spec.thread == CommandThread::Blocking;
    // The key has to be worked out before the call is moved into a task below.
    auto lane = serial_lane_of(call);
    if (!lane) {
        auto task = [run, call = std::move(call)]() mutable { run(call); };
        if (blocking) app.runtime().spawn_blocking(std::move(task));
        else app.runtime().spawn(std::move(task));
        return true;
    }
    lanes_->run(app.runtime(), std::move(*lane),
                [&app, blocking, run, call = std::move(call)](std::function<void()> done) mutable {
                    if (!blocking) {
                        run(call);
                        return done();
                    }
                    // done travels with the call and runs after it on the blocking pool; calling
                    // it right after spawning would let the next task of the lane overtake this
                    // one.
                    app.runtime().spawn_blocking([run, call = std::move(call), done = std::move(done)]() mutable {
                        run(call);
                        done();
                    });
                });
    return true;
}

std::optional<std::string> serial_lane_of(const CommandCall& call) {
    // The prefix is part of the key, so terminal "a" and browser view "a" get separate lanes. A
    // missing or non-text key gives no lane, and the call runs unordered.
    auto keyed = [&](std::string_view prefix, const char* key) -> std::optional<std::string> {
        if (!std::string_view(call.name).starts_with(prefix)) return std::nullopt;
        auto value = call.args.find(key);
        if (value == call.args.end() || !value->is_string()) return std::nullopt;
        return std::string(prefix) + value->get<std::string>();
    };
    // A close must not wait behind a write that a busy shell does not read.
    if (call.name == "terminal_close") return std::nullopt;
    if (auto lane = keyed("terminal_", "id")) return lane;
    return keyed("browser_view_", "label");
}

void SerialLanes::run(Runtime& runtime, std::string key, Task task) {
    bool idle;
    {
        std::lock_guard lock(mutex_);
        auto& lane = lanes_[key];
        // Must be read before the push: an empty lane means that no task is running, so this
        // caller has to start it.
        idle = lane.empty();
        lane.push_back(std::move(task));
    }
    if (idle) start(runtime, std::move(key));
}

// The lane's first task stays in place until it is done, so later ones queue behind it.
void SerialLanes::start(Runtime& runtime, std::string key) {
    runtime.spawn([self = shared_from_this(), &runtime, key = std::move(key)] {
        Task task;
        {
            std::lock_guard lock(self->mutex_);
            // Moving the task out leaves an emptied entry at the front, which keeps the lane
            // non-empty for callers of run. The task itself runs outside the lock, so it may take
            // long or queue more work.
            task = std::move(self->lanes_[key].front());
        }
        task([self, &runtime, key] { self->finished(runtime, key); });
    });
}

void SerialLanes::finished(Runtime& runtime, const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        auto lane = lanes_.find(key);
        lane->second.pop_front();
        if (lane->second.empty()) {
            // Erasing idle lanes keeps the map from growing with each id used. It happens under
            // the lock that run takes, so a new task either joins the lane before this or opens a
            // fresh one.
            lanes_.erase(lane);
            return;
        }
    }
    start(runtime, key);
}

}  // namespace kestrine
