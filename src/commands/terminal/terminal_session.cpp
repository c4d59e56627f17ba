/*
 * Controls running shells and keeps the registry that finds them by id. A session is first taken
 * out of the registry under its lock and stopped after the lock is released, so signalling and
 * closing do not hold up other lookups. Stopping answers an open cursor request, closes the input
 * queue, hangs the shell up and gives up the terminal descriptor, in that order.
 */
#include "commands/terminal/terminal_session.hpp"

namespace kestrine::terminal {

namespace {

constexpr std::string_view cursor_at_origin = "\x1b[1;1R";

}  // namespace

TerminalSession::TerminalSession(UniqueFd master, std::shared_ptr<TerminalInput> input, ProcessSignaller killer)
    : master_(std::move(master)), input_(std::move(input)), killer_(std::move(killer)) {}

TerminalSession::~TerminalSession() { stop(); }

void TerminalSession::stop() {
    release_startup_cursor();
    input_->close();
    {
        auto killer = killer_.lock();
        if (killer.usable()) killer->hang_up();
    }
    // The descriptor is moved out under the lock and closed after it. A repeated stop finds an
    // empty one and has nothing to close.
    UniqueFd taken;
    {
        auto master = master_.lock();
        if (!master.usable()) return;
        taken = std::move(*master);
    }
    taken.reset();
}

void TerminalSession::write_input(std::string data, TerminalInput::Done done) {
    input_->push(std::move(data), std::move(done));
}

Result<void> TerminalSession::resize(TerminalSize size) {
    auto master = master_.lock();
    if (!master.usable()) return fail("Terminal unavailable");
    if (!master->valid()) return fail(std::string(no_longer_running));
    return set_pty_size(*master, size);
}

void TerminalSession::release_startup_cursor() {
    // The exchange lets one caller win when several threads get here together, so the request is
    // answered once.
    if (input_->cursor_report_pending.exchange(false)) input_->push_urgent(cursor_at_origin);
}

void TerminalSession::close_when_gone(const std::shared_ptr<PageSink>& page, std::weak_ptr<TerminalRegistry> registry,
                                      std::string id) {
    // The session owns this watch, so a strong pointer captured here would form a cycle and keep
    // the session alive. The registry is held weakly for the same reason, as it owns the session.
    std::weak_ptr<TerminalSession> self = weak_from_this();
    page_watch_.emplace(page, [self, registry = std::move(registry), id = std::move(id)] {
        auto session = self.lock();
        auto sessions = registry.lock();
        if (!session || !sessions) return;
        auto removed = remove_this_session(*sessions, id, session);
        session.reset();
        // Empty when another call took the session out first; that caller then has the job of
        // stopping it.
        if (removed) removed->stop();
    });
}

TerminalState::TerminalState() : registry_(std::make_shared<TerminalRegistry>()) {}

TerminalState::~TerminalState() { close_all(); }

void TerminalState::close_all() {
    if (!registry_) return;  // moved from
    SessionMap moved;
    {
        auto sessions = registry_->sessions.lock();
        if (!sessions.usable()) return;
        // The swap leaves the registry empty before the first stop, so a page watch firing
        // meanwhile finds nothing to remove.
        moved.swap(*sessions);
    }
    for (auto& [id, session] : moved) session->stop();
    // At exit nothing may outlive the host: the threads kill what ignores the hang-up.
    auto deadline = std::chrono::steady_clock::now() + hang_up_grace + std::chrono::milliseconds(250);
    // All shells were hung up before the first wait and share one deadline, so 32 stubborn ones
    // cost about 1250 ms together, not 1250 ms each.
    for (auto& [id, session] : moved) (void)session->wait_ended(deadline);
}

Result<std::shared_ptr<TerminalSession>> session(const TerminalState& state, const std::string& id) {
    auto sessions = state.registry()->sessions.lock();
    if (!sessions.usable()) return fail(std::string(registry_unavailable));
    auto found = sessions->find(id);
    if (found == sessions->end()) return fail(std::string(no_longer_running));
    return found->second;
}

Result<std::shared_ptr<TerminalSession>> remove_session(const TerminalState& state, const std::string& id) {
    auto sessions = state.registry()->sessions.lock();
    if (!sessions.usable()) return fail(std::string(registry_unavailable));
    auto found = sessions->find(id);
    // An unknown id is a success holding a null pointer, unlike in session(), so callers must test
    // the pointer.
    if (found == sessions->end()) return std::shared_ptr<TerminalSession>{};
    // Moved out before the erase: were the last reference dropped there, the destructor would stop
    // the session while the registry lock is held.
    auto removed = std::move(found->second);
    sessions->erase(found);
    return removed;
}

bool is_empty(TerminalRegistry& registry) {
    auto sessions = registry.sessions.lock();
    return sessions.usable() && sessions->empty();
}

std::shared_ptr<TerminalSession> remove_this_session(TerminalRegistry& registry, const std::string& id,
                                                     const std::shared_ptr<TerminalSession>& session) {
    auto sessions = registry.sessions.lock();
    if (!sessions.usable()) return nullptr;
    auto found = sessions->find(id);
    if (found == sessions->end() || found->second != session) return nullptr;
    auto removed = std::move(found->second);
    sessions->erase(found);
    return removed;
}

}  // namespace kestrine::terminal
