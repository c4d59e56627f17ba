/*
 * Sends commands through a running headless application and checks what comes back: decoding
 * errors, unknown names, order within a terminal, and effects on the calling window. The fixture
 * puts a small table of probe commands in front of the application's own hook, so both are reached
 * by the same path. Probes report through globals, which each test resets before use. The last
 * test needs no application and compares the registered commands with the interface list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "core/command_args.hpp"
#include "app/command_list.hpp"
#include "app_fixture.hpp"

using namespace kestrine;

namespace {

// Atomic because command bodies run as tasks, away from the test's thread.
std::atomic<int> body_runs{0};
// Written under lane_mutex by the probes. The test reads it without the lock, but only once every
// call has been answered.
std::vector<int> lane_order;
std::mutex lane_mutex;

// Decodes cols, cwd and flag in that order and returns at the first failure. The counter goes up
// only after all three pass, so it tells whether the body proper was reached.
Result<Json> typed_args(Application&, const CommandCall& call) {
    auto cols = arg_u16(call, "cols");
    if (!cols) return cols.take_error();
    auto cwd = arg_optional_text(call, "cwd");
    if (!cwd) return cwd.take_error();
    auto flag = arg_bool(call, "flag");
    if (!flag) return flag.take_error();
    ++body_runs;
    // An absent cwd is sent back as null instead of being left out, so a test can check for it.
    return Json{{"cols", cols.value()}, {"cwd", cwd.value() ? Json(*cwd.value()) : Json()}, {"flag", flag.value()}};
}

// Records only n. The id that the calls also carry is not read here; it matters to the ordering
// before the body runs.
Result<Json> terminal_probe(Application&, const CommandCall& call) {
    std::lock_guard lock(lane_mutex);
    lane_order.push_back(call.args["n"].get<int>());
    return Json(nullptr);
}

class DispatcherTest : public test_support::ShellAppTest {
protected:
    void SetUp() override {
        start_app([](AppHooks& hooks) {
            // A copy taken before the hook is replaced; calling hooks.commands from inside the new
            // one would not reach the original.
            auto real = hooks.commands;
            hooks.commands = [real](Application& app, CommandCall& call) {
                // Static, so it is built once and still exists when a task runs after this hook
                // has returned.
                static const CommandTable test_table({{"typed_args", CommandThread::Task, typed_args},
                                                      {"terminal_probe", CommandThread::Task, terminal_probe}});
                // The real hook is asked only when the test table does not take the call.
                return test_table.dispatch(app, call) || real(app, call);
            };
        });
    }
    // Blocks until the answer comes, so it must not be used for a command that never answers.
    Result<Json> call(const std::string& name, Json args = Json::object(), const std::string& label = "main") {
        return app->call(label, name, std::move(args)).get();
    }
    std::string error_of(const std::string& name, Json args) {
        auto outcome = call(name, std::move(args));
        // A call that wrongly succeeds shows up as "<ok>" in the failed comparison.
        return outcome.ok() ? "<ok>" : outcome.error();
    }
};

TEST_F(DispatcherTest, ArgumentDecodingErrors) {
    body_runs = 0;
    struct Case {
        Json args;
        std::string error;
    };
    // Each message names the argument, the command and the reason. 70000 and -1 are integers
    // outside 0 to 65535, so they are invalid values, while "80" is an invalid type even though
    // its text is a number.
    const Case cases[] = {
        {{{"flag", true}}, "invalid args `cols` for command `typed_args`: command typed_args missing required key cols"},
        {{{"cols", 70000}, {"flag", true}},
         "invalid args `cols` for command `typed_args`: invalid value: integer `70000`, expected u16"},
        {{{"cols", -1}, {"flag", true}},
         "invalid args `cols` for command `typed_args`: invalid value: integer `-1`, expected u16"},
        {{{"cols", "80"}, {"flag", true}},
         "invalid args `cols` for command `typed_args`: invalid type: string \"80\", expected u16"},
        {{{"cols", 80}, {"cwd", 5}, {"flag", true}},
         "invalid args `cwd` for command `typed_args`: invalid type: integer `5`, expected a string"},
        {{{"cols", 80}, {"flag", "yes"}},
         "invalid args `flag` for command `typed_args`: invalid type: string \"yes\", expected a boolean"},
        // The first failing argument ends the call; later ones are not looked at.
        {{{"cols", true}, {"cwd", 1}}, "invalid args `cols` for command `typed_args`: invalid type: boolean `true`, expected u16"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of("typed_args", c.args), c.error) << c.args.dump();
    // No bad call may get past decoding.
    EXPECT_EQ(body_runs, 0);
}

TEST_F(DispatcherTest, OptionalTextIsAbsentWhenMissingOrNullAndExtraKeysAreIgnored) {
    // 65535 here and 0 below are the two ends of the range, and both must be accepted.
    auto missing = call("typed_args", {{"cols", 65535}, {"flag", false}, {"unused", {1, 2}}});
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_EQ(missing.value(), (Json{{"cols", 65535}, {"cwd", nullptr}, {"flag", false}}));
    auto null = call("typed_args", {{"cols", 0}, {"cwd", nullptr}, {"flag", true}});
    ASSERT_TRUE(null.ok());
    EXPECT_TRUE(null.value()["cwd"].is_null());
    EXPECT_TRUE(call("get_brand_config", {{"extra", "ignored"}}).ok());
}

TEST_F(DispatcherTest, NamesMatchExactly) {
    EXPECT_EQ(error_of("Get_brand_config", {}), "Command Get_brand_config not found");
    // The name is repeated unchanged, so its trailing space gives two spaces in the message.
    EXPECT_EQ(error_of("get_brand_config ", {}), "Command get_brand_config  not found");
    // A dotted name is a facility operation only when the framework has that facility.
    for (const char* name : {"get_brand_config.x", "nothing.here", ".", "a.b.c"})
        EXPECT_EQ(error_of(name, {}), std::string("Command ") + name + " not found");
    // The window facility exists, so this call is refused by permission rather than as unknown.
    EXPECT_EQ(error_of("window.set_position", {}), "Command window.set_position not allowed by ACL");
    // Argument keys are case-sensitive as well: "Locale" counts as an extra key and locale as
    // missing.
    EXPECT_EQ(error_of("set_locale_pref", {{"Locale", "en"}}),
              "invalid args `locale` for command `set_locale_pref`: command set_locale_pref missing required key locale");
}

TEST_F(DispatcherTest, CallsOfOneTerminalRunInArrivalOrder) {
    lane_order.clear();
    std::vector<std::future<Result<Json>>> answers;
    // Sent without waiting, so many calls are in flight together. They share the id t1, which is
    // what keeps them in order; n is the order of sending.
    for (int n = 0; n < 200; ++n) answers.push_back(app->call("main", "terminal_probe", {{"id", "t1"}, {"n", n}}));
    for (auto& answer : answers) EXPECT_TRUE(answer.get().ok());
    std::vector<int> expected(200);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(lane_order, expected);
}

TEST_F(DispatcherTest, WindowCommandsActOnTheCallingWindow) {
    ASSERT_TRUE(call("window_maximize").ok());
    // Window state is read on the UI thread. The lambda fills a local by reference, so this relies
    // on run_on_ui returning only after it has run.
    auto state = [&](const char* label) {
        WindowState s;
        app->run_on_ui([&] { s = app->window(label)->state(); });
        return s;
    };
    EXPECT_TRUE(state("main").maximized);
    // The same command toggles, so a second call restores the window.
    ASSERT_TRUE(call("window_maximize").ok());
    EXPECT_FALSE(state("main").maximized);
    // The label decides which window is meant. Closing only hides it: its state can still be read
    // afterwards.
    ASSERT_TRUE(call("window_close", {}, "canvas").ok());
    EXPECT_FALSE(state("canvas").visible);
    EXPECT_TRUE(state("main").visible);
    ASSERT_TRUE(call("window_minimize").ok());
    EXPECT_TRUE(state("main").minimized);
    EXPECT_TRUE(call("window_flash_frame", {{"flash", false}}).ok());
    EXPECT_TRUE(call("window_flash_frame", {{"flash", true}}).ok());
    // The fixture has no splash window, and the command still succeeds with null.
    EXPECT_TRUE(call("splash_close").value().is_null());
}

TEST_F(DispatcherTest, RelaunchGoesThroughTheExitPathAndNeverAnswers) {
    auto answer = app->call("main", "app_relaunch");
    // Polls for about five seconds at most, so a relaunch that never comes fails the check below
    // instead of hanging.
    for (int i = 0; i < 5000 && !app->relaunch_requested(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    app->stop();
    EXPECT_TRUE(app->relaunch_requested());
    // Still pending even after the stop. A dropped promise would make the future ready with an
    // error, so this also rules that out.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
}

TEST(CommandTable, RegisteredNamesBelongToTheInterfaceOnce) {
    std::set<std::string_view> seen;
    for (const auto& spec : registered_commands()) {
        EXPECT_NE(std::find(command_interface.begin(), command_interface.end(), spec.name), command_interface.end())
            << spec.name << " is not an interface command";
        // The insertion reports false when the name is already in the set.
        EXPECT_TRUE(seen.insert(spec.name).second) << spec.name << " is registered twice";
    }
    std::string missing;
    for (auto name : command_interface)
        if (!seen.count(name)) missing += " " + std::string(name);
    std::set<std::string_view> unique(command_interface.begin(), command_interface.end());
    // The set counts a repeated name once, so this is the number of distinct names; it has to be
    // changed along with the interface list.
    EXPECT_EQ(unique.size(), 66u);
    // Interface commands without a registration are only printed; they do not fail the test.
    if (!missing.empty()) std::printf("commands still missing:%s\n", missing.c_str());
}

}  // namespace
