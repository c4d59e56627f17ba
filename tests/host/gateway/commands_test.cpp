// The gateway commands as the pages call them.

#include "gateway_fixture.hpp"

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
                                                                      {"restart_gateway", CommandThread::Blocking}};
    EXPECT_EQ(threads, expected);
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
