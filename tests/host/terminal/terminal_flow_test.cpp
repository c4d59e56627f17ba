// The terminal's output path: data messages with their bytes as base64, and the room
// that lets a slow page hold a flood back.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "commands/terminal/terminal_events.hpp"
#include "core/base64.hpp"
#include "platform/page_sink.hpp"

using namespace kestrine;

namespace {

TEST(TerminalOutput, DataMessagesCarryTheBytesAsBase64AndSayWhere) {
    std::vector<std::uint8_t> every_value(256);
    for (int byte = 0; byte < 256; ++byte) every_value[byte] = static_cast<std::uint8_t>(byte);
    const std::vector<std::vector<std::uint8_t>> cases{{}, {0}, {255}, {7, 10, 13, 27, 0x80, 0xff}, every_value};
    for (const auto& bytes : cases) {
        auto event = terminal::data_event(bytes);
        EXPECT_EQ(event.base64_field, "data");
        auto parsed = Json::parse(event.json);
        EXPECT_EQ(parsed["kind"], "data");
        EXPECT_EQ(base64::decode(parsed["data"].get<std::string>()), bytes);
    }
}

TEST(TerminalOutput, TheEnvelopeNamesTheBase64MemberOnlyWhenThereIsOne) {
    struct Recorder : PageSink {
        bool deliver(const Json&) override { return true; }
        bool deliver_text(std::string text) override {
            seen.push_back(std::move(text));
            return true;
        }
        std::vector<std::string> seen;
    };
    auto page = std::make_shared<Recorder>();
    Channel channel(page, 9);
    ASSERT_TRUE(channel.send_text(R"({"kind":"data","data":"AAE="})", "data"));
    ASSERT_TRUE(channel.send_text(R"({"kind":"exit","code":0})"));
    EXPECT_EQ(page->seen.at(0), R"({"channel":9,"message":{"kind":"data","data":"AAE="},"base64":"data"})");
    EXPECT_EQ(page->seen.at(1), R"({"channel":9,"message":{"kind":"exit","code":0}})");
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

TEST(TerminalOutput, ChannelTextKeepsTheEnvelopeAndAFullPageHasNoRoomUntilItTakesIt) {
    auto page = std::make_shared<SlowPage>();
    Channel channel(page, 42);
    std::string message(PageSink::room_bytes, 'x');
    ASSERT_TRUE(channel.send_text(Json(message).dump()));
    ASSERT_TRUE(channel.send_text(Json(message).dump()));
    EXPECT_FALSE(page->has_room());

    std::atomic<int> woken{0};
    page->when_room([&] { ++woken; });
    page->take(PageSink::room_bytes / 2);
    EXPECT_EQ(woken, 0);  // still more than the bound in flight
    page->take(2 * PageSink::room_bytes);
    EXPECT_TRUE(page->has_room());
    EXPECT_EQ(woken, 1);
    page->when_room([&] { ++woken; });  // room now: at once
    EXPECT_EQ(woken, 2);

    channel.send_text(Json(message).dump());
    page->when_room([&] { ++woken; });
    page->mark_gone();  // nothing is in flight to a page that has gone
    EXPECT_EQ(woken, 3);
    EXPECT_TRUE(page->has_room());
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
    EXPECT_TRUE(page->has_room());  // a sink that cannot tell always has room
}

}  // namespace
