// The gateway commands as the pages call them.

#include <unistd.h>

#include "gateway_fixture.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <thread>

#include "commands/gateway/readiness.hpp"

using namespace kestrine;
using namespace kestrine::gateway_test;

namespace {

struct ConfigCase {
    std::string name;
    AppConfig config;
    std::string expected;  // the record as the page receives it, keys in order
};

void PrintTo(const ConfigCase& config, std::ostream* out) { *out << config.name; }

class GatewayConfigCommand : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(GatewayConfigCommand, AnswersWhereTheGatewayListens) {
    EXPECT_EQ(Json(gateway_config_of(GetParam().config)).dump(), GetParam().expected);

    GatewayApp gateway;
    gateway.app().state().manage(GetParam().config);
    auto answer = gateway.call("get_gateway_config");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer.value(), Json::parse(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, GatewayConfigCommand,
    ::testing::Values(
        ConfigCase{"Defaults", AppConfig{}, R"({"url":"ws://127.0.0.1:18801","token":null,"onThisMachine":true})"},
        ConfigCase{"EmptyHost", AppConfig{.host = "", .port = 18801},
                   R"({"url":"ws://127.0.0.1:18801","token":null,"onThisMachine":true})"},
        ConfigCase{"HostPortAndToken", AppConfig{.host = "gateway.local", .port = 9000, .token = "s3cret"},
                   R"({"url":"ws://gateway.local:9000","token":"s3cret","onThisMachine":false})"},
        ConfigCase{"EmptyTokenIsAToken", AppConfig{.token = ""},
                   R"({"url":"ws://127.0.0.1:18801","token":"","onThisMachine":true})"},
        ConfigCase{"Ipv6HostInBrackets", AppConfig{.host = "::1", .port = 18900},
                   R"({"url":"ws://[::1]:18900","token":null,"onThisMachine":true})"},
        ConfigCase{"BracketedHostKept", AppConfig{.host = "[fe80::1]"},
                   R"({"url":"ws://[fe80::1]:18801","token":null,"onThisMachine":false})"}),
    [](const auto& info) { return info.param.name; });

// The token and sign-in passwords travel in plain ws://: only an address of this machine keeps them on it.
TEST(GatewayAddress, OnlyAddressesOfThisMachineCountAsLocal) {
    char own_name[256] = {};
    ASSERT_EQ(::gethostname(own_name, sizeof own_name - 1), 0);
    const std::vector<std::string> local{"",    "127.0.0.1", "127.1.2.3",        "localhost", "LOCALHOST.", "app.localhost",
                                         "::1", "[::1]",     "::ffff:127.0.0.1", "0.0.0.0",   own_name};
    for (const auto& host : local) EXPECT_TRUE(is_on_this_machine(host)) << host;
    for (const std::string remote : {"192.0.2.10", "gateway.example.com", "[2001:db8::1]", "198.51.100.7"})
        EXPECT_FALSE(is_on_this_machine(remote)) << remote;
    EXPECT_EQ(remote_gateway_warning(AppConfig{}), std::nullopt);
    EXPECT_EQ(remote_gateway_warning(AppConfig{.host = "192.0.2.10", .port = 9000}),
              "[Kestrine] Warning: the gateway ws://192.0.2.10:9000 is not on this machine; its access token and "
              "sign-in passwords cross the network unencrypted (ws://)");
}

// Starting unpacks the bundle and stopping waits for the process to end: both on the blocking pool.
TEST(GatewayCommands, OnlyTheConfigReadRunsOnARuntimeWorker) {
    std::vector<std::pair<std::string, CommandThread>> threads;
    for (const auto& spec : gateway_commands()) threads.emplace_back(spec.name, spec.thread);
    const std::vector<std::pair<std::string, CommandThread>> expected{{"get_gateway_config", CommandThread::Task},
                                                                      {"start_gateway", CommandThread::Blocking},
                                                                      {"stop_gateway", CommandThread::Blocking},
                                                                      {"restart_gateway", CommandThread::Blocking},
                                                                      {"gateway_readiness", CommandThread::Task}};
    EXPECT_EQ(threads, expected);
}

using test_support::free_port;

Result<Json> readiness(GatewayApp& gateway, AppConfig config, int wait_ms) {
    gateway.app().state().manage(std::move(config));
    return gateway.call("gateway_readiness", {{"waitMs", wait_ms}});
}

TEST(GatewayReadiness, ARemoteAddressIsAnsweredAtOnce) {
    GatewayApp gateway;
    auto answer = readiness(gateway, AppConfig{.host = "192.0.2.1", .port = 18801}, 10000);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer.value(), "remote");
}

TEST(GatewayReadiness, NothingListeningAnswersWaitingWhenTheWaitEnds) {
    GatewayApp gateway;
    auto answer = readiness(gateway, AppConfig{.port = free_port()}, 300);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer.value(), "waiting");
}

TEST(GatewayReadiness, AnswersListeningOnceTheGatewayBindsDuringTheWait) {
    GatewayApp gateway;
    const std::uint16_t port = free_port();
    std::thread late_gateway([port] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), port});
        std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    auto answer = readiness(gateway, AppConfig{.host = "localhost", .port = port}, 10000);
    late_gateway.join();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer.value(), "listening");
}

TEST(GatewayReadiness, RefusesACallWithoutItsWait) {
    GatewayApp gateway;
    auto answer = gateway.call("gateway_readiness");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(),
              "invalid args `waitMs` for command `gateway_readiness`: command gateway_readiness missing required key waitMs");
}

TEST(GatewayCommands, StartAndStopAnswerNullAndPassStartErrorsOn) {
    StderrCapture diagnostics;
    GatewayApp gateway;
    auto stopped = gateway.call("stop_gateway");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped.value(), Json(nullptr));
    auto started = gateway.call("start_gateway");
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().starts_with("Gateway 脚本未找到:\n  prod tar.gz: ")) << started.error();
    auto restarted = gateway.call("restart_gateway");
    ASSERT_FALSE(restarted);
    EXPECT_EQ(restarted.error(), started.error());
}

}  // namespace
