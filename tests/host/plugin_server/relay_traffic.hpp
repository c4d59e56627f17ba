#pragma once
// Traffic that keeps both directions of a relayed socket busy at once: large
// and small messages of both kinds up, with floods from the echo gateway
// coming down between them.

#include <gtest/gtest.h>

#include "relay_client.hpp"

namespace kestrine::test_support {

// Sends mixed messages, each flood request among them answered by three
// 200 KB texts, and checks that everything came back whole, in order and of its kind.
template <class Client>
void expect_interleaved_traffic_both_ways(Client& client) {
    using Message = typename Client::Message;
    const std::vector<Message> kinds = {
        {true, R"({"type":"chat","text":"你好"})"},
        {true, ""},
        {false, std::string("\x00\x01\xfe\xff\x00", 5)},
        {true, std::string(125, 'a')},   // largest length in the first header byte
        {false, std::string(126, 'b')},  // smallest 16-bit length
        {false, std::string(65535, 'c')},
        {true, std::string(65536, 'd')},  // smallest 64-bit length
        {true, "flood:3:200000"},
        {false, std::string(300 * 1024, '\x7f')},
    };
    std::vector<Message> outgoing;
    std::vector<Message> expected;
    for (int round = 0; round < 12; ++round) {
        for (const Message& message : kinds) {
            outgoing.push_back(message);
            if (message.data.starts_with("flood:"))
                expected.insert(expected.end(), 3, Message{true, std::string(200000, 'f')});
            else expected.push_back(message);
        }
    }
    auto received = client.send_while_receiving(outgoing, expected.size());
    ASSERT_EQ(received.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].text, expected[i].text);
        EXPECT_EQ(received[i].data.size(), expected[i].data.size());
        EXPECT_TRUE(received[i].data == expected[i].data);
    }
}

}  // namespace kestrine::test_support
