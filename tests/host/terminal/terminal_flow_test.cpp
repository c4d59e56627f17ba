// The terminal's output path: data messages written straight as text, and the wait
// that lets a slow page hold a flood back.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "commands/terminal/terminal_events.hpp"
#include "platform/page_sink.hpp"

using namespace kestrine;
using namespace std::chrono_literals;

namespace {

TEST(TerminalOutput, DataTextIsTheJsonOfTheBytes) {
    const std::vector<std::vector<std::uint8_t>> cases{{0}, {255}, {7, 10, 13, 27, 0x80, 0xff}, {'a', 'b'}};
    for (const auto& bytes : cases) {
        auto parsed = Json::parse(terminal::data_event_text(bytes));
        EXPECT_EQ(parsed["kind"], "data");
        EXPECT_EQ(parsed["data"].get<std::vector<std::uint8_t>>(), bytes);
    }
}

// Counts what it was given as in flight until the test says the page took it.
class SlowPage : public PageSink {
public:
    bool deliver(const Json& message) override { return deliver_text(message.dump()); }
    bool deliver_text(std::string text) override {
        note_in_flight(text.size());
        return true;
    }
    void take(std::size_t bytes) { note_taken(bytes); }
};

TEST(TerminalOutput, ChannelTextKeepsTheEnvelopeAndAFullPageMakesTheSenderWait) {
    auto page = std::make_shared<SlowPage>();
    Channel channel(page, 42);
    std::string message(PageSink::room_bytes, 'x');
    ASSERT_TRUE(channel.send_text(Json(message).dump()));

    auto started = std::chrono::steady_clock::now();
    page->wait_for_room(150ms);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);  // the wait has an end

    std::thread taker([&] {
        std::this_thread::sleep_for(50ms);
        page->take(PageSink::room_bytes);
    });
    started = std::chrono::steady_clock::now();
    page->wait_for_room(10s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    taker.join();

    channel.send_text(Json(message).dump());
    page->mark_gone();
    started = std::chrono::steady_clock::now();
    page->wait_for_room(10s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(TerminalOutput, TheDefaultTextPathParsesIntoTheEnvelope) {
    struct Recorder : PageSink {
        std::vector<Json> seen;
        bool deliver(const Json& message) override {
            seen.push_back(message);
            return true;
        }
    };
    auto page = std::make_shared<Recorder>();
    ASSERT_TRUE(Channel(page, 3).send_text(R"({"kind":"exit","code":0})"));
    ASSERT_EQ(page->seen.size(), 1u);
    EXPECT_EQ(page->seen[0], (Json{{"channel", 3}, {"message", {{"kind", "exit"}, {"code", 0}}}}));
    auto started = std::chrono::steady_clock::now();
    page->wait_for_room(10s);  // a sink that cannot tell always has room
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
