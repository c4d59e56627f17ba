// The gateway commands as the pages call them.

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
        ConfigCase{"Defaults", AppConfig{}, R"({"url":"ws://127.0.0.1:18801","token":null})"},
        ConfigCase{"EmptyHost", AppConfig{.host = "", .port = 18801}, R"({"url":"ws://127.0.0.1:18801","token":null})"},
        ConfigCase{"HostPortAndToken", AppConfig{.host = "gateway.local", .port = 9000, .token = "s3cret"},
                   R"({"url":"ws://gateway.local:9000","token":"s3cret"})"},
        ConfigCase{"EmptyTokenIsAToken", AppConfig{.token = ""}, R"({"url":"ws://127.0.0.1:18801","token":""})"},
        ConfigCase{"Ipv6HostInBrackets", AppConfig{.host = "::1", .port = 18900},
                   R"({"url":"ws://[::1]:18900","token":null})"},
        ConfigCase{"BracketedHostKept", AppConfig{.host = "[fe80::1]"}, R"({"url":"ws://[fe80::1]:18801","token":null})"}),
    [](const auto& info) { return info.param.name; });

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

TEST(GatewayReadiness, OnlyLoopbackHostsAreLocal) {
    for (std::string_view host : {"", "localhost", "127.0.0.1", "127.3.4.5", "::1", "[::1]"})
        EXPECT_TRUE(is_local_gateway_host(host)) << host;
    for (std::string_view host : {"gateway.local", "10.0.0.7", "192.168.1.2", "fe80::1", "[2001:db8::1]", "0.0.0.0"})
        EXPECT_FALSE(is_local_gateway_host(host)) << host;
}

using test_support::free_port;

Result<Json> readiness(GatewayApp& gateway, AppConfig config, int wait_ms) {
    gateway.app().state().manage(std::move(config));
    return gateway.call("gateway_readiness", {{"waitMs", wait_ms}});
}

TEST(GatewayReadiness, ARemoteAddressIsAnsweredAtOnce) {
    GatewayApp gateway;
    auto answer = readiness(gateway, AppConfig{.host = "10.255.255.1", .port = 18801}, 10000);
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
