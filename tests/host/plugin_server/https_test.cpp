#include <gtest/gtest.h>

#include <thread>

#include "echo_gateway.hpp"
#include "platform/text.hpp"
#include "plugin_server/addin_sync.hpp"
#include "relay_client.hpp"
#include "relay_traffic.hpp"
#include "server_fixture.hpp"

using namespace kestrine;
using namespace kestrine::test_support;
namespace fs = std::filesystem;

namespace {

class HttpsTest : public ServerTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(plugin_server::generate_dev_certs(certs_dir(), std::chrono::system_clock::now()));
    }
    fs::path certs_dir() const { return dir.path() / "home" / ".office-addin-dev-certs"; }
    plugin_server::CertPair certs() const { return {certs_dir() / "localhost.crt", certs_dir() / "localhost.key"}; }
    std::optional<std::uint16_t> serve_https(const plugin_server::CertPair& pair, std::uint16_t gateway_port = 1) {
        return plugin_server::serve(server.io(), root(), pair, options(gateway_port));
    }
    std::string quoted_root() const { return quoted_form(root().string()); }
};

TEST_F(HttpsTest, ServesTheShippedAddinsWithACertificateThatVerifiesAgainstTheLocalCa) {
    setup::sync_office_plugins_from(fs::path(KESTRINE_SOURCE_DIR) / "resources" / "plugins", root(), log.sink());
    auto port = serve_https(certs());
    ASSERT_TRUE(port);
    EXPECT_EQ(log.lines().back(),
              "[PluginServer] HTTPS ready: https://localhost:" + std::to_string(*port) + "  (serving: " +
                  quoted_root() + ")");
    auto tls = tls_client(certs_dir() / "kestrine-ca.crt");
    for (const char* host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        HttpResponse response = https_get(*port, "/word/taskpane.html", *tls, host);
        EXPECT_EQ(response.result_int(), 200);
        EXPECT_NE(response.body().find("taskpane.js"), std::string::npos);
        EXPECT_EQ(response[http::field::cache_control], "no-cache, no-store, must-revalidate");
    }
}

TEST_F(HttpsTest, AClientTrustingAnotherCaRefusesTheServer) {
    auto port = serve_https(certs());
    ASSERT_TRUE(port);
    TempDir stranger;
    ASSERT_TRUE(plugin_server::generate_dev_certs(stranger.path(), std::chrono::system_clock::now()));
    auto tls = tls_client(stranger.path() / "kestrine-ca.crt");
    EXPECT_THROW(https_get(*port, "/", *tls, "localhost"), boost::system::system_error);
    // The server goes on serving after the failed handshake.
    auto trusted = tls_client(certs_dir() / "kestrine-ca.crt");
    EXPECT_EQ(https_get(*port, "/missing", *trusted, "localhost").result_int(), 404);
}

TEST_F(HttpsTest, AConnectionThatFailsMidwayIsReported) {
    auto port = serve_https(certs());
    ASSERT_TRUE(port);
    auto tls = tls_client(certs_dir() / "kestrine-ca.crt");
    net::io_context io;
    net::ssl::stream<tcp::socket> stream(connect_loopback(io, *port), *tls);
    SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
    stream.handshake(net::ssl::stream_base::client);
    net::write(stream, net::buffer(std::string("NOT HTTP AT ALL\r\n\r\n")));
    EXPECT_TRUE(log.wait_for_line("[PluginServer] Connection error: "));
}

TEST_F(HttpsTest, RelayOverTls) {
    EchoGateway gateway;
    auto port = serve_https(certs(), gateway.port());
    ASSERT_TRUE(port);
    auto tls = tls_client(certs_dir() / "kestrine-ca.crt");
    TlsRelayClient client(*port, *tls, "localhost");
    ASSERT_EQ(client.upgrade("chrome-extension://abcdefghijklmnop"), 101);
    client.send_text("over tls");
    client.send_binary(std::string("\x00\xff", 2));
    EXPECT_EQ(client.receive().data, "over tls");
    auto binary = client.receive();
    EXPECT_FALSE(binary.text);
    EXPECT_EQ(binary.data, std::string("\x00\xff", 2));
    client.close(1000);
    EXPECT_EQ(gateway.next_client_close(), 1000);
}

TEST_F(HttpsTest, InterleavedTrafficBothWaysOverTls) {
    EchoGateway gateway;
    auto port = serve_https(certs(), gateway.port());
    ASSERT_TRUE(port);
    auto tls = tls_client(certs_dir() / "kestrine-ca.crt");
    TlsRelayClient client(*port, *tls, "localhost");
    ASSERT_EQ(client.upgrade(std::nullopt), 101);
    expect_interleaved_traffic_both_ways(client);
    client.send_text("close-me");
    EXPECT_EQ(client.await_close(), EchoGateway::closing_code);
}

TEST_F(HttpsTest, HeldPortIsRetriedFourteenTimesThenGivenUp) {
    const std::uint16_t held_port = free_port();
    net::io_context io;
    tcp::acceptor holder(io, {net::ip::make_address("127.0.0.1"), held_port});
    auto chosen = options();
    chosen.https_port = held_port;  // one second apart, fifteen attempts, as in production
    EXPECT_FALSE(plugin_server::serve(server.io(), root(), certs(), chosen));
    const std::string port = std::to_string(held_port);
    std::vector<std::string> expected;
    for (int attempt = 1; attempt <= 14; ++attempt)
        expected.push_back("[PluginServer] Port " + port + " in use, retrying in 1s (attempt " +
                           std::to_string(attempt) + "/15)...");
    expected.push_back("[PluginServer] Port " + port + " still in use after 15s — giving up");
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(HttpsTest, EndingTheWaitStopsTheRetriesAtOnce) {
    const std::uint16_t held_port = free_port();
    net::io_context io;
    tcp::acceptor holder(io, {net::ip::make_address("127.0.0.1"), held_port});
    plugin_server::ServerThread waits;
    auto chosen = options();
    chosen.https_port = held_port;
    chosen.bind_attempts = 1000;  // far longer than any test may take
    chosen.wait_retry = [&waits](std::chrono::milliseconds delay) { return waits.wait_unless_ending(delay); };
    std::thread ender([&] {
        EXPECT_TRUE(log.wait_for_line("[PluginServer] Port " + std::to_string(held_port) + " in use"));
        waits.end_waits();
    });
    EXPECT_FALSE(plugin_server::serve(server.io(), root(), certs(), chosen));
    ender.join();
    EXPECT_EQ(log.lines().size(), 1u) << "no further attempt and no giving-up line";
}

TEST_F(HttpsTest, CertificateOrKeyThatCannotBeUsedGivesItsLineAndNoServer) {
    TempDir other;
    ASSERT_TRUE(plugin_server::generate_dev_certs(other.path(), std::chrono::system_clock::now()));
    const fs::path bad = dir.path() / "bad";
    write_file(bad / "garbage.crt", "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");
    write_file(bad / "corrupt.key", "-----BEGIN PRIVATE KEY-----\nbm90IGEga2V5\n-----END PRIVATE KEY-----\n");
    const fs::path cert = certs().certificate;
    struct Case {
        const char* name;
        plugin_server::CertPair pair;
        std::string line;  // the whole line, or its start when it ends with a library's text
        bool whole;
    };
    const Case cases[] = {
        {"missing cert", {bad / "none.crt", certs().key},
         "[PluginServer] Cannot open cert " + quoted_form((bad / "none.crt").string()) + ": No such file or directory (os error 2)",
         true},
        {"no certificate", {bad / "garbage.crt", certs().key},
         "[PluginServer] No certificates found in " + quoted_form((bad / "garbage.crt").string()), true},
        {"missing key", {cert, bad / "none.key"},
         "[PluginServer] Cannot open key " + quoted_form((bad / "none.key").string()) + ": No such file or directory (os error 2)",
         true},
        {"no key", {cert, cert}, "[PluginServer] No private key in " + quoted_form(cert.string()), true},
        {"corrupt key", {cert, bad / "corrupt.key"}, "[PluginServer] Key parse error: ", false},
        {"key of another certificate", {cert, other.path() / "localhost.key"}, "[PluginServer] TLS config error: ",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder lines;
        auto chosen = options();
        chosen.log = lines.sink();
        EXPECT_FALSE(plugin_server::serve(server.io(), root(), c.pair, chosen));
        ASSERT_EQ(lines.lines().size(), 1u);
        if (c.whole) EXPECT_EQ(lines.lines()[0], c.line);
        else EXPECT_TRUE(lines.lines()[0].starts_with(c.line)) << lines.lines()[0];
    }
}

TEST_F(HttpsTest, PluginRootThatCannotBeCreatedStopsTheServer) {
    write_file(dir.path() / "file", "a file, not a folder");
    auto port = plugin_server::serve(server.io(), dir.path() / "file" / "plugins", certs(), options());
    EXPECT_FALSE(port);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[PluginServer] Failed to create plugins dir: Not a directory (os error 20)"});
}

class HttpFallbackTest : public ServerTest {};

TEST_F(HttpFallbackTest, WithoutCertificateServesPlainHttpOnItsOwnPort) {
    auto chosen = options();
    chosen.http_port = free_port();
    write_file(root() / "excel" / "taskpane.html", "excel pane");
    auto port = plugin_server::serve(server.io(), root(), std::nullopt, chosen);
    ASSERT_EQ(port, chosen.http_port);
    const std::string p = std::to_string(chosen.http_port);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[PluginServer] office-addin-dev-certs not found → HTTP fallback (port " + p + ")",
                               "[PluginServer] To enable HTTPS run: cd kestrine-plugin/excel && npx "
                               "office-addin-dev-certs install",
                               "[PluginServer] Starting HTTP on http://127.0.0.1:" + p + "/  (serving: " +
                                   quoted_form(root().string()) + ")",
                           }));
    EXPECT_EQ(http_request(*port, "/excel/taskpane.html").body(), "excel pane");
}

TEST_F(HttpFallbackTest, HeldPortIsReportedOnceAndNotRetried) {
    const std::uint16_t held_port = free_port();
    net::io_context io;
    tcp::acceptor holder(io, {net::ip::make_address("127.0.0.1"), held_port});
    auto chosen = options();
    chosen.http_port = held_port;
    EXPECT_FALSE(plugin_server::serve(server.io(), root(), std::nullopt, chosen));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.back(),
              "[PluginServer] Failed to bind port " + std::to_string(held_port) + ": Address already in use (os error 98)");
}

}  // namespace
