/*
 * Passes shell input from the threads that produce it to the one that writes the terminal.
 * Producers append under the mutex and signal an eventfd; the writing side waits on that
 * descriptor, clears it and calls write_some() while wants_write() holds. Completion callbacks run
 * after the mutex is released, so one that calls back into this object does not deadlock.
 */
#include "commands/terminal/terminal_input.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "commands/file/os_error.hpp"
#include "commands/terminal/terminal_session.hpp"

namespace kestrine::terminal {

namespace {

bool is_cursor_report(std::string_view data) {
    return data.size() >= 2 && data.starts_with("\x1b[") && data.ends_with('R');
}

// Bytes the terminal took, nothing when it takes no more now, or the error.
Result<std::size_t> write_once(int fd, std::string_view data) {
    for (;;) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return std::size_t{0};
        return fail(file::os_error_text(errno));
    }
}

}  // namespace

Result<std::shared_ptr<TerminalInput>> TerminalInput::create() {
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) return fail(file::os_error_text(errno));
    return std::make_shared<TerminalInput>(std::move(wake));
}

void TerminalInput::push(std::string data, Done done) {
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            queue_.push_back({std::move(data), std::move(done)});
            if (queue_.size() > 1) return;  // the thread already waits to write
            // A moved-from std::function has no specified state, so it is emptied here; below, a
            // set `done` then means the queue was closed.
            done = nullptr;
        }
    }
    if (done) return done(fail(std::string(no_longer_running)));
    wake();
}

void TerminalInput::push_urgent(std::string_view bytes) {
    {
        std::lock_guard lock(mutex_);
        urgent_.append(bytes);
    }
    wake();
}

void TerminalInput::close() {
    std::deque<Pending> dropped;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        dropped.swap(queue_);
        // The half-written entry has gone with the queue; a stale count would hold urgent bytes
        // back for good in write_some().
        written_ = 0;
    }
    wake();
    for (auto& pending : dropped) pending.done(fail(std::string(no_longer_running)));
}

bool TerminalInput::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void TerminalInput::mark_shell_ended() {
    std::lock_guard lock(mutex_);
    shell_ended_ = true;
    shell_ended_changed_.notify_all();
}

bool TerminalInput::wait_shell_ended(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a shell that ended earlier returns at once.
    return shell_ended_changed_.wait_until(lock, deadline, [&] { return shell_ended_; });
}

void TerminalInput::wake() const {
    std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
}

void TerminalInput::clear_wake() const {
    // One read takes the whole count and resets it to zero, so several wake-ups collapse into one;
    // with nothing pending the non-blocking read returns at once.
    std::uint64_t count = 0;
    (void)!::read(wake_.get(), &count, sizeof count);
}

bool TerminalInput::wants_write() const {
    std::lock_guard lock(mutex_);
    return !urgent_.empty() || !queue_.empty();
}

void TerminalInput::write_some(int fd) {
    std::vector<std::pair<Done, Result<void>>> finished;
    {
        std::lock_guard lock(mutex_);
        // The host's answer never lands inside a half-written entry.
        while (!urgent_.empty() && written_ == 0) {
            auto taken = write_once(fd, urgent_);
            if (!taken || taken.value() == 0) {
                // After an error the bytes are dropped, otherwise wants_write() would stay true
                // for input that cannot be written.
                if (!taken) urgent_.clear();
                break;
            }
            urgent_.erase(0, taken.value());
        }
        // With urgent bytes left over, only an entry already begun goes on; once it is complete
        // `written_` is 0 again and the loop stops.
        while (!queue_.empty() && (urgent_.empty() || written_ > 0)) {
            auto& front = queue_.front();
            auto taken = write_once(fd, std::string_view(front.data).substr(written_));
            // An empty entry also writes 0 bytes but is complete, so it goes on to be finished. Of
            // 5 bytes with 3 taken, `written_` becomes 3 and the next write starts at offset 3.
            if (taken && taken.value() == 0 && written_ < front.data.size()) break;  // full: wait for POLLOUT
            if (taken) written_ += taken.value();
            if (taken && written_ < front.data.size()) continue;
            // The page has answered in full, so a later stop must not answer a second time.
            if (taken && is_cursor_report(front.data)) cursor_report_pending = false;
            finished.emplace_back(std::move(front.done), taken ? Result<void>{} : Result<void>(taken.take_error()));
            queue_.pop_front();
            written_ = 0;
        }
    }
    for (auto& [done, outcome] : finished) done(std::move(outcome));
}

}  // namespace kestrine::terminal
