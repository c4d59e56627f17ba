#include "commands/terminal/terminal_session.hpp"

#include <cerrno>

#include "commands/file/os_error.hpp"

namespace kestrine::terminal {

namespace {

constexpr std::string_view cursor_at_origin = "\x1b[1;1R";

Result<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(file::os_error_text(errno));
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

bool is_cursor_report(std::string_view data) {
    return data.size() >= 2 && data.starts_with("\x1b[") && data.ends_with('R');
}

}  // namespace

TerminalSession::TerminalSession(UniqueFd master, UniqueFd writer, ProcessSignaller killer)
    : master_(std::move(master)), writer_(std::move(writer)), killer_(std::move(killer)) {}

TerminalSession::~TerminalSession() { stop(); }

void TerminalSession::stop() {
    release_startup_cursor();
    {
        auto killer = killer_.lock();
        if (killer.usable()) killer->hang_up();
    }
    UniqueFd taken;
    {
        auto master = master_.lock();
        if (!master.usable()) return;
        taken = std::move(*master);
    }
    taken.reset();
}

Result<void> TerminalSession::write_input(std::string_view data) {
    auto writer = writer_.lock();
    if (!writer.usable()) return fail("Terminal input unavailable");
    if (auto written = write_all(writer->get(), data); !written) return written;
    if (is_cursor_report(data)) startup_cursor_pending_.store(false);
    return {};
}

Result<void> TerminalSession::resize(TerminalSize size) {
    auto master = master_.lock();
    if (!master.usable()) return fail("Terminal unavailable");
    if (!master->valid()) return fail(std::string(no_longer_running));
    return set_pty_size(*master, size);
}

void TerminalSession::release_startup_cursor() {
    if (!startup_cursor_pending_.exchange(false)) return;
    auto writer = writer_.try_lock();
    if (!writer || !writer->usable()) return;
    (void)write_all((*writer)->get(), cursor_at_origin);
}

TerminalState::TerminalState() : registry_(std::make_shared<TerminalRegistry>()) {}

TerminalState::~TerminalState() { close_all(); }

void TerminalState::close_all() {
    if (!registry_) return;  // moved from
    SessionMap moved;
    {
        auto sessions = registry_->sessions.lock();
        if (!sessions.usable()) return;
        moved.swap(*sessions);
    }
    for (auto& [id, session] : moved) {
        session->stop();
        session.reset();
    }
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
    if (found == sessions->end()) return std::shared_ptr<TerminalSession>{};
    auto removed = std::move(found->second);
    sessions->erase(found);
    return removed;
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
