/*
 * Runs a WebSocket relay between a page-side client and a gateway on loopback, and checks that
 * messages, close codes and refusals come through as expected. The fixture starts an echo gateway,
 * then a server that relays to its port; a test connects a client, sends, and compares the echo or
 * the close code the gateway reports. Two tests start a further server on the same server thread
 * with another gateway port. The last test opens no connection and puts the origin decision to the
 * router directly.
 */
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <span>
#include <thread>

#include "core/base64.hpp"

#include "echo_gateway.hpp"
#include "plugin_server/router.hpp"
#include "relay_client.hpp"
#include "relay_traffic.hpp"
#include "server_fixture.hpp"

using namespace kestrine;
using namespace kestrine::test_support;

namespace {

class RelayTest : public ServerTest {
protected:
    // The gateway member is constructed before SetUp runs, so its port is already known when the
    // server is told where to relay.
    void SetUp() override { port = serve_http(gateway.port()); }

    // Uses EXPECT because gtest's ASSERT macros need a function that returns void; after a failed
    // upgrade the test goes on with the unusable client. Moving the client is possible because its
    // io_context sits behind a unique_ptr, so the socket's reference to it stays valid.
    RelayClient connected() {
        RelayClient client(port);
        EXPECT_EQ(client.upgrade(std::nullopt), 101);
        return client;
    }

    EchoGateway gateway;
    std::uint16_t port = 0;
};

TEST_F(RelayTest, MessagesPassUnchangedBothWays) {
    RelayClient client = connected();
    // The length is given because the literal holds zero bytes: 4 raw bytes, 11 of " text-like "
    // and a final zero make 16. Without it the string would end up empty.
    const std::string binary("\x00\x01\xfe\xff text-like \x00", 16);
    const std::string large(300 * 1024, 'x');
    client.send_text(R"({"type":"hello","text":"你好"})");
    client.send_binary(binary);
    client.send_text(large);
    auto first = client.receive();
    auto second = client.receive();
    auto third = client.receive();
    EXPECT_TRUE(first.text);
    EXPECT_EQ(first.data, R"({"type":"hello","text":"你好"})");
    EXPECT_FALSE(second.text);
    EXPECT_EQ(second.data, binary);
    EXPECT_EQ(third.data, large);
}

TEST_F(RelayTest, InterleavedTrafficBothWaysArrivesWholeAndInOrder) {
    RelayClient client = connected();
    expect_interleaved_traffic_both_ways(client);
    client.close(4005);
    EXPECT_EQ(gateway.next_client_close(), 4005);
}

// A page that stops reading while the gateway sends megabytes holds the gateway
// back instead of losing messages; once it reads again everything arrives.
TEST_F(RelayTest, SlowReaderGetsEveryMessageInOrder) {
    RelayClient client = connected();
    constexpr int count = 200;
    // Asks for 200 texts of 65,536 bytes, 13,107,200 bytes in total, which the client leaves
    // unread for now.
    client.send_text("flood:" + std::to_string(count) + ":65536");
    // Gives the flood time to fill the buffers along the way. If the client read at once, the
    // sender might not be held back at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Its echo comes behind the flood and marks the end: a lost or doubled message would shift it
    // out of its place after the 200 texts.
    client.send_binary("after the flood");
    for (int i = 0; i < count; ++i) {
        auto message = client.receive();
        ASSERT_TRUE(message.text);
        ASSERT_EQ(message.data, std::string(65536, 'f')) << "message " << i;
    }
    auto last = client.receive();
    EXPECT_FALSE(last.text);
    EXPECT_EQ(last.data, "after the flood");
    client.close(1000);
    EXPECT_EQ(gateway.next_client_close(), 1000);
}

TEST_F(RelayTest, ClosingThePageClosesTheGatewaySide) {
    RelayClient client = connected();
    // The round trip shows that the gateway side is connected. The 101 alone doesn't, since a page
    // also gets it when the gateway is down.
    client.send_text("ping");
    EXPECT_EQ(client.receive().data, "ping");
    client.close(4005);
    EXPECT_EQ(gateway.next_client_close(), 4005);
}

TEST_F(RelayTest, ClosingTheGatewaySideClosesThePage) {
    RelayClient client = connected();
    client.send_text("close-me");
    EXPECT_EQ(client.await_close(), EchoGateway::closing_code);
}

// A side that goes without a close frame, between two frames, leaves the other
// side a close "going away".
TEST_F(RelayTest, APageThatLeavesWithoutClosingClosesTheGatewaySideGoingAway) {
    RelayClient client = connected();
    client.send_text("ping");
    EXPECT_EQ(client.receive().data, "ping");
    // Code 1006, which stands for a missing close frame, may not be sent on the wire, so the
    // gateway is to see 1001 instead.
    client.drop();
    EXPECT_EQ(gateway.next_client_close(), 1001);
}

TEST_F(RelayTest, AGatewayThatLeavesWithoutClosingClosesThePageGoingAway) {
    RelayClient client = connected();
    client.send_text("drop-me");
    EXPECT_EQ(client.await_close(), 1001);
}

// A gateway whose first frame comes in the same write as its upgrade answer.
class EagerGateway {
public:
    // The acceptor is bound and listening before the thread starts, so port() is valid at once and
    // an early connection waits in the queue. It is built from io_, which must stay declared
    // before it.
    EagerGateway() : acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0}) {
        thread_ = std::thread([this] {
            tcp::socket socket(io_);
            acceptor_.accept(socket);
            beast::flat_buffer buffer;
            http::request<http::empty_body> upgrade;
            http::read(socket, buffer, upgrade);
            std::string key(upgrade[http::field::sec_websocket_key]);
            std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Accept: " + accept_for(key) + "\r\n\r\n";
            // 0x81 is a final text frame and 0x07 its unmasked length, followed by the seven
            // letters: 9 bytes. Appending them to the answer puts both into one write.
            answer += std::string("\x81\x07welcome", 9);
            net::write(socket, net::buffer(answer));
            char rest[512];
            beast::error_code ended;
            while (!ended) socket.read_some(net::buffer(rest), ended);  // until the relay goes
        });
    }
    // The thread ends once the relay has closed its connection, so a test must let one connection
    // reach this gateway and end it, or the join waits on.
    ~EagerGateway() { thread_.join(); }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    // Computes the handshake proof of the WebSocket standard: SHA-1 over the key and a fixed GUID,
    // 20 bytes, as 28 base64 characters. The connecting side checks it, so a wrong value would
    // fail the upgrade.
    static std::string accept_for(const std::string& key) {
        std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[20];
        SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
        return base64::encode(std::span<const std::uint8_t>(digest, sizeof digest));
    }
    net::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

TEST_F(RelayTest, FramesTheGatewaySendsWithItsUpgradeAnswerReachThePageFirst) {
    EagerGateway eager;
    std::uint16_t relayed = plugin_server::serve(server.io(), root(), std::nullopt, options(eager.port())).value_or(0);
    RelayClient client(relayed);
    ASSERT_EQ(client.upgrade(std::nullopt), 101);
    // The client has sent nothing, so this text can only be the frame that arrived along with the
    // upgrade answer.
    auto first = client.receive();
    EXPECT_TRUE(first.text);
    EXPECT_EQ(first.data, "welcome");
    client.drop();
}

TEST_F(RelayTest, GatewayThatIsDownClosesThePageCleanly) {
    // A second server whose gateway port nothing listens on.
    std::uint16_t lonely = plugin_server::serve(server.io(), root(), std::nullopt, options(free_port())).value_or(0);
    RelayClient client(lonely);
    // The page's upgrade succeeds although the gateway can't be reached; the failure shows
    // afterwards as close code 1013, "try again later".
    ASSERT_EQ(client.upgrade(std::nullopt), 101);
    EXPECT_EQ(client.await_close(), 1013);
}

TEST_F(RelayTest, CrossOriginUpgradeIsRefused) {
    RelayClient refused(port);
    EXPECT_EQ(refused.upgrade("https://evil.example"), 403);
    RelayClient extension(port);
    EXPECT_EQ(extension.upgrade("chrome-extension://abcdefghijklmnop"), 101);
    extension.send_text("from the extension");
    EXPECT_EQ(extension.receive().data, "from the extension");
}

TEST_F(RelayTest, RelayPathWithoutUpgrade) {
    EXPECT_EQ(http_request(port, "/ws").result_int(), 426);
    EXPECT_EQ(http_request(port, "/ws", http::verb::post).result_int(), 405);
    // This request lacks the upgrade headers too, yet gets 403 and not 426: the origin is judged
    // before the missing upgrade.
    HttpResponse refused = http_request(port, "/ws", http::verb::get, "https://evil.example");
    EXPECT_EQ(refused.result_int(), 403);
    EXPECT_EQ(refused[http::field::cache_control], "no-cache, no-store, must-revalidate");
    EXPECT_EQ(refused[http::field::access_control_allow_origin], "*");
}

// The production router: the origins of its own two ports, extensions, and no Origin.
TEST(RelayOrigins, OnlyTheServersOwnPagesExtensionsAndOriginlessClients) {
    const plugin_server::Router router = plugin_server::build_app("/nowhere");
    EXPECT_EQ(router.gateway.host, "127.0.0.1");
    EXPECT_EQ(router.gateway.port, 18801);
    struct Case {
        std::optional<std::string> origin;
        bool allowed;
    };
    // Scheme, host and port must match as a whole: https goes with 18803 and http with 18802, and
    // the swapped pairs are refused. The entry ending in ".evil.example" begins with an allowed
    // origin, so a prefix comparison would let it in. Browsers send "null" for pages with an
    // opaque origin.
    const Case cases[] = {
        {std::nullopt, true},
        {"https://localhost:18803", true},
        {"https://127.0.0.1:18803", true},
        {"http://127.0.0.1:18802", true},
        {"http://localhost:18802", true},
        {"chrome-extension://abcdefghijklmnop", true},
        {"https://localhost:18802", false},
        {"http://localhost:18803", false},
        {"https://localhost:18803.evil.example", false},
        {"https://evil.example", false},
        {"null", false},
        {"", false},
        {"moz-extension://abcdef", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin.value_or("(no Origin)"));
        // The request is a complete upgrade apart from the origin, so that a refusal can't come
        // from missing headers.
        plugin_server::Request request{http::verb::get, "/ws", 11};
        request.set(http::field::connection, "Upgrade");
        request.set(http::field::upgrade, "websocket");
        if (c.origin) request.set(http::field::origin, *c.origin);
        auto refusal = plugin_server::relay_refusal(router, request);
        if (c.allowed) EXPECT_FALSE(refusal.has_value());
        else EXPECT_EQ(refusal, http::status::forbidden);
    }
}

}  // namespace
