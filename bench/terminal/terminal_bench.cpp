// Terminal output throughput: 200 MB of `cat` through a terminal session and
// its channel (each read becomes a data message, serialised as the desktop
// backend does and decoded as the page does), against the same `cat` read
// straight from a raw pty.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>

#include "commands/terminal/pseudo_terminal.hpp"
#include "commands/terminal/terminal_start.hpp"
#include "core/base64.hpp"
#include "platform/page_sink.hpp"

using namespace kestrine;
using namespace kestrine::terminal;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t file_size = 200'000'000;
constexpr TerminalSize bench_size{.rows = 50, .cols = 200};

std::filesystem::path make_input(const std::filesystem::path& folder) {
    auto path = folder / "cat-input.txt";
    std::string line(99, 'x');
    line += '\n';
    // Lines of 100 bytes fill a block until it reaches 1 MiB: 10,486 lines, 1,048,600 bytes. Whole
    // blocks are then written until file_size is reached, so the file ends up slightly larger: 191
    // blocks, 200,282,600 bytes.
    std::string block;
    while (block.size() < (1 << 20)) block += line;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < file_size; written += block.size()) out << block;
    return path;
}

struct Run {
    std::size_t bytes = 0;
    double seconds = 0;
    // Decimal megabytes: 200,000,000 bytes in 0.5 s give 400. The bytes are those counted on
    // arrival, not file_size.
    double megabytes_per_second() const { return bytes / 1e6 / seconds; }
};

Run raw_pty(const std::filesystem::path& input) {
    auto pty = open_pty(bench_size);
    if (!pty) throw std::runtime_error(pty.error());
    // Started before the spawn, just as through_session starts its clock before the shell, so both
    // figures include process start-up.
    auto start = Clock::now();
    auto child = spawn_on_pty(pty.value(), {"/bin/cat", {"cat", input.string()}, {}, "/"});
    if (!child) throw std::runtime_error(child.error());
    Run run;
    std::vector<char> buffer(8192);
    for (;;) {
        ssize_t n = ::read(pty.value().master.get(), buffer.data(), buffer.size());
        // An interrupted read also returns a negative count, so this test has to come before the
        // one that ends the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once cat has closed the terminal
        run.bytes += static_cast<std::size_t>(n);
    }
    // Taken before the wait that reaps the child. Waiting ahead of the loop would hang, as cat
    // cannot finish while nobody empties the terminal.
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    (void)child.value().wait();
    return run;
}

// The page end of the channel: takes each message as the desktop backend hands it
// to its web view (serialised text) and decodes it as the page's delivery does:
// the envelope parsed, the member it names turned from base64 into bytes.
class DecodingPage : public PageSink {
public:
    bool deliver(const Json& message) override { return deliver_text(message.dump()); }
    bool deliver_text(std::string text) override {
        Json envelope = Json::parse(text);
        const Json& message = envelope["message"];
        std::lock_guard lock(mutex_);
        if (message["kind"] == "data") {
            // Counts decoded bytes rather than base64 text, which is about a third longer, so the
            // figure compares with the raw read.
            bytes_ += base64::decode(message["data"].get<std::string>()).size();
        } else if (message["kind"] == "exit") {
            // Stamped when the exit message arrives, so the waiter's wake-up delay stays out of
            // the measured time.
            ended_ = Clock::now();
            done_.notify_all();
        }
        return true;
    }
    Clock::time_point wait_for_exit(std::size_t& bytes) {
        std::unique_lock lock(mutex_);
        // The default time point means no exit yet. Testing the value also covers an exit that
        // arrived before the wait began, when its notification has already passed.
        done_.wait(lock, [&] { return ended_ != Clock::time_point{}; });
        bytes = bytes_;
        return ended_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t bytes_ = 0;
    Clock::time_point ended_{};
};

Run through_session(const std::filesystem::path& input) {
    ::setenv("SHELL", "/bin/sh", 1);
    ::unsetenv("ENV");
    auto page = std::make_shared<DecodingPage>();
    Channel channel(page, 1);
    EventSink sink = [channel](const EventText& message) {
        channel.send_text(message.json, message.base64_field);
        return true;
    };
    TerminalState state;
    auto start = Clock::now();
    auto created = start_terminal(state.registry(), "bench", std::string("/"), bench_size, sink);
    if (!created) throw std::runtime_error(created.error());
    auto session = terminal::session(state, "bench").value();
    std::promise<Result<void>> written;
    // exec replaces the shell with cat, so the terminal's process ends when cat does and the exit
    // message marks the end of the run. Without it the shell would stay at its prompt and
    // wait_for_exit would keep waiting.
    session->write_input("exec cat " + input.string() + "\n",
                         [&written](Result<void> outcome) { written.set_value(std::move(outcome)); });
    // The callback refers to the local promise, so this function must not leave before it has run;
    // get blocks until then.
    if (auto outcome = written.get_future().get(); !outcome) throw std::runtime_error(outcome.error());
    session.reset();
    Run run;
    auto ended = page->wait_for_exit(run.bytes);
    run.seconds = std::chrono::duration<double>(ended - start).count();
    return run;
}

}  // namespace

int main() {
    auto folder = std::filesystem::temp_directory_path() / ("kestrine-terminal-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    try {
        auto input = make_input(folder);
        auto raw = raw_pty(input);
        auto session = through_session(input);
        std::printf("raw pty:          %8.1f MB/s (%zu bytes in %.2f s)\n", raw.megabytes_per_second(), raw.bytes,
                    raw.seconds);
        std::printf("session+channel:  %8.1f MB/s (%zu bytes in %.2f s)\n", session.megabytes_per_second(),
                    session.bytes, session.seconds);
        // A session at 300 MB/s against a raw 400 MB/s prints 0.750; 1 would mean that the session
        // and channel cost nothing.
        std::printf("ratio (session / raw): %.3f\n", session.megabytes_per_second() / raw.megabytes_per_second());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "[Kestrine] terminal bench failed: %s\n", failure.what());
        std::filesystem::remove_all(folder);
        return 1;
    }
    std::filesystem::remove_all(folder);
    return 0;
}
