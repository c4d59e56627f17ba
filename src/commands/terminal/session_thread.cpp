#include "commands/terminal/session_thread.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstring>
#include <optional>

#include "commands/file/os_error.hpp"
#include "platform/process/freed_memory.hpp"

namespace kestrine::terminal {

namespace {

using Clock = std::chrono::steady_clock;

// What the terminal holds at once goes out as one message of up to this size: a flood then
// fills each message instead of sending one per pty read (about 4 KiB).
constexpr std::size_t read_size = 8192;
// After the shell has ended, output is read until the terminal closes or for
// this long, whichever comes first: a background job may keep it open forever.
constexpr auto drain_after_exit = std::chrono::milliseconds(500);

// Finds "ESC [ 6 n" (where is the cursor?) across read boundaries.
class CursorRequestScanner {
public:
    bool scan(std::span<const std::uint8_t> bytes) {
        bool found = false;
        const std::uint8_t* at = bytes.data();
        const std::uint8_t* end = at + bytes.size();
        while (at < end) {
            if (matched_ == 0) {
                at = static_cast<const std::uint8_t*>(std::memchr(at, 0x1b, static_cast<std::size_t>(end - at)));
                if (!at) break;
            }
            std::uint8_t byte = *at++;
            if (byte == request[matched_]) {
                if (++matched_ == request.size()) {
                    found = true;
                    matched_ = 0;
                }
            } else {
                matched_ = byte == 0x1b ? 1 : 0;
            }
        }
        return found;
    }

private:
    static constexpr std::array<std::uint8_t, 4> request{0x1b, '[', '6', 'n'};
    std::size_t matched_ = 0;
};

// Whether the page has room for more output; while it has none, asks once to be
// woken when it has.
class PageRoom {
public:
    PageRoom(std::shared_ptr<PageSink> page, std::weak_ptr<TerminalInput> input)
        : page_(std::move(page)), input_(std::move(input)) {}

    bool available() {
        if (!page_ || page_->has_room()) return true;
        if (!asked_->exchange(true))
            page_->when_room([asked = asked_, input = input_] {
                asked->store(false);
                if (auto woken = input.lock()) woken->wake();
            });
        return false;
    }

    // Once the page has taken all it was sent: the last terminal's output is then freed.
    void when_all_taken(std::function<void()> done) {
        if (page_) page_->when_all_taken(std::move(done));
        else done();
    }

private:
    std::shared_ptr<PageSink> page_;
    std::weak_ptr<TerminalInput> input_;
    std::shared_ptr<std::atomic<bool>> asked_ = std::make_shared<std::atomic<bool>>(false);
};

class SessionThread {
public:
    explicit SessionThread(SessionThreadParts parts)
        : parts_(std::move(parts)), room_(std::move(parts_.page), parts_.input) {}

    void run() {
        pump();
        if (!shell_ended_) shell_has_ended();
        parts_.input->close();
        parts_.sink({exit_event(exit_code_).dump()});
        // After the last terminal, what the output took goes back to the system once the page has it.
        if (is_empty(*parts_.registry)) room_.when_all_taken(process::release_freed_memory);
    }

private:
    enum Watched { output, shell, wake, count };

    void pump() {
        std::array<pollfd, count> watched{};
        while (reading_) {
            bool writing = !shell_ended_ && parts_.input->wants_write();
            // Output that the page has no room for stays in the terminal (a page that has gone drains it).
            bool reading = !delivering_ || room_.available();
            short terminal_events = static_cast<short>((reading ? POLLIN : 0) | (writing ? POLLOUT : 0));
            watched[output] = {reading || writing ? parts_.terminal.get() : -1, terminal_events, 0};
            watched[shell] = {shell_ended_ ? -1 : parts_.child.pidfd(), POLLIN, 0};
            watched[wake] = {parts_.input->wake_fd(), POLLIN, 0};
            auto timeout = poll_timeout();
            if (timeout && *timeout == 0) {
                if (shell_ended_) return;  // drained long enough
                kill_shell_group();
                continue;
            }
            int ready = ::poll(watched.data(), watched.size(), timeout ? static_cast<int>(*timeout) : -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return;
            if (watched[wake].revents != 0) woken();
            if (watched[shell].revents != 0) {
                shell_has_ended();
                drain_deadline_ = Clock::now() + drain_after_exit;
            }
            if (watched[output].revents & POLLOUT) parts_.input->write_some(parts_.terminal.get());
            if (watched[output].revents & (POLLIN | POLLHUP | POLLERR)) read_once();
        }
    }

    // Milliseconds to the nearest deadline; nothing when there is none.
    std::optional<long long> poll_timeout() const {
        std::optional<Clock::time_point> deadline;
        if (shell_ended_) deadline = drain_deadline_;
        else if (kill_deadline_) deadline = kill_deadline_;
        if (!deadline) return std::nullopt;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        return std::max(0LL, static_cast<long long>(left));
    }

    void woken() {
        parts_.input->clear_wake();
        if (parts_.input->closed()) hung_up();
    }

    // A hang-up may be ignored: whatever is left after the grace is killed.
    void hung_up() {
        if (!kill_deadline_ && !killed_) kill_deadline_ = Clock::now() + hang_up_grace;
    }

    // The shell's own group, and the job it runs in the foreground, which job control puts in a group of its own.
    void kill_shell_group() {
        pid_t foreground = ::tcgetpgrp(parts_.terminal.get());
        if (foreground > 0) ::kill(-foreground, SIGKILL);
        parts_.child.kill_group();
        kill_deadline_.reset();
        killed_ = true;
    }

    void read_once() {
        std::size_t filled = 0;
        bool ended = false;
        int failure = 0;
        while (filled < buffer_.size()) {
            ssize_t n = ::read(parts_.terminal.get(), buffer_.data() + filled, buffer_.size() - filled);
            if (n > 0) {
                filled += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || errno == EIO) ended = true;  // EIO: every slave handle is closed
            else if (errno != EAGAIN) failure = errno;
            break;
        }
        if (filled > 0 && delivering_) deliver(std::span(buffer_.data(), filled));
        if (failure != 0) {
            parts_.sink({error_event(file::os_error_text(failure)).dump(-1, ' ', false, Json::error_handler_t::replace)});
            parts_.child.hang_up();
        }
        if (failure != 0 || ended) reading_ = false;
    }

    void deliver(std::span<const std::uint8_t> bytes) {
        if (cursor_requests_.scan(bytes))
            if (auto session = parts_.session.lock()) session->expect_cursor_report();
        if (parts_.sink(data_event(bytes))) return;
        // The page is gone: answer what the shell may wait for, end it, and drain silently.
        delivering_ = false;
        if (auto session = parts_.session.lock()) session->release_startup_cursor();
        parts_.child.hang_up();
        hung_up();
    }

    void shell_has_ended() {
        exit_code_ = parts_.child.wait();
        shell_ended_ = true;
        parts_.input->mark_shell_ended();
        kill_deadline_.reset();
        leave_registry();
    }

    void leave_registry() {
        auto self = parts_.session.lock();
        if (!self) return;
        auto removed = remove_this_session(*parts_.registry, parts_.id, self);
        self.reset();
        if (removed) removed->stop();
    }

    SessionThreadParts parts_;
    PageRoom room_;
    std::array<std::uint8_t, read_size> buffer_{};
    CursorRequestScanner cursor_requests_;
    bool reading_ = true;
    bool delivering_ = true;
    bool shell_ended_ = false;
    bool killed_ = false;
    std::optional<Clock::time_point> kill_deadline_;
    Clock::time_point drain_deadline_;
    std::optional<std::uint32_t> exit_code_;
};

}  // namespace

void run_session_thread(SessionThreadParts parts) { SessionThread(std::move(parts)).run(); }

}  // namespace kestrine::terminal
