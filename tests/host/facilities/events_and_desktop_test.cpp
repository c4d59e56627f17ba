/*
 * Sends event, opener, shell, app and process commands to the headless application and checks what
 * came out of it. Events are judged by the messages delivered to a window, opened addresses and
 * revealed files by the lists in the recorded opener, and process commands by the state left after
 * stop. Events and Desktop are aliases of FacilityTest, so each test starts with a new application
 * and empty records.
 */
#include "facility_fixture.hpp"

namespace kestrine::facility_test {
namespace {

using Events = FacilityTest;

// Picks messages by event name and keeps their order, so other messages sent to the window do not
// disturb a comparison. A message without an event key is read as having an empty name instead of
// throwing.
std::vector<Json> events_named(const std::vector<Json>& messages, const std::string& name) {
    std::vector<Json> found;
    for (const auto& message : messages)
        if (message.value("event", "") == name) found.push_back(message);
    return found;
}

TEST_F(Events, ReachOnlyTheWindowsThatListen) {
    open_window("canvas");
    // Called as the main window, the default, so the canvas window is open but not listening when
    // the event is emitted.
    ok("event.listen", {{"event", "theme-changed"}});
    ok("event.emit", {{"event", "theme-changed"}, {"payload", {{"theme", "dark"}}}});
    EXPECT_EQ(events_named(app->delivered("main"), "theme-changed"),
              (std::vector<Json>{{{"event", "theme-changed"}, {"payload", {{"theme", "dark"}}}}}));
    EXPECT_TRUE(events_named(app->delivered("canvas"), "theme-changed").empty());

    // The last argument is the calling window. The emit_to below is sent by main, so an event can
    // cross from one window to another.
    ok("event.listen", {{"event", "canvas:update"}}, "canvas");
    ok("event.emit_to", {{"target", "canvas"}, {"event", "canvas:update"}, {"payload", 7}});
    EXPECT_EQ(events_named(app->delivered("canvas"), "canvas:update"),
              (std::vector<Json>{{{"event", "canvas:update"}, {"payload", 7}}}));
    // An unknown target is reported to the caller, not silently dropped.
    EXPECT_EQ(error("event.emit_to", {{"target", "nowhere"}, {"event", "canvas:update"}}), "window not found");

    ok("event.unlisten", {{"event", "theme-changed"}});
    ok("event.emit", {{"event", "theme-changed"}});
    // The delivered list keeps growing and is not emptied by reading, so a count of 1 is the first
    // emit alone; a second delivery after unlisten would make it 2.
    EXPECT_EQ(events_named(app->delivered("main"), "theme-changed").size(), 1u);
}

TEST_F(Events, NamesAreChecked) {
    // An empty name, a space, a quote and a dot are each refused, while the colon in canvas:update
    // is accepted above.
    for (const char* name : {"", "has space", "quote\"", "dot.name"})
        EXPECT_EQ(error("event.listen", {{"event", name}}),
                  "invalid args `event` for command `event.listen`: expected a name of letters, digits, '-', '/', "
                  "':' and '_'")
            << name;
}

using Desktop = FacilityTest;

TEST_F(Desktop, OpenerTakesOnlyWebMailAndPhoneUrls) {
    ok("opener.open_url", {{"url", "https://example.com/docs"}});
    ok("opener.open_url", {{"url", "mailto:team@example.com"}});
    // This command takes its argument under the key path, yet applies the same URL rule: an http
    // address passes and a file path is refused with the opener's message.
    ok("shell.open", {{"path", "http://127.0.0.1:5173/"}});
    EXPECT_EQ(error("opener.open_url", {{"url", "file:///etc/passwd"}}), "Not allowed to open url file:///etc/passwd");
    EXPECT_EQ(error("shell.open", {{"path", "/usr/bin/xterm"}}), "Not allowed to open url /usr/bin/xterm");
    // The refused addresses are absent, which shows that the check comes before the opener is
    // reached. Order follows the calls.
    EXPECT_EQ(app->recorded_opener().urls(), (std::vector<std::string>{"https://example.com/docs",
                                                                      "mailto:team@example.com",
                                                                      "http://127.0.0.1:5173/"}));
}

TEST_F(Desktop, RevealsOnlyExistingPaths) {
    auto file = temp.file("report.pdf");
    ok("opener.reveal_item_in_dir", {{"path", file}});
    EXPECT_EQ(error("opener.reveal_item_in_dir", {{"path", file + ".missing"}}),
              "path does not exist: " + file + ".missing");
    // The relative name fails as an argument error before existence is considered, although a file
    // of that name is in the temporary folder.
    EXPECT_EQ(error("opener.reveal_item_in_dir", {{"path", "report.pdf"}}),
              "invalid args `path` for command `opener.reveal_item_in_dir`: expected an absolute path");
    EXPECT_EQ(app->recorded_opener().revealed(), std::vector<std::string>{file});
}

TEST_F(Desktop, AppInformationComesFromTheContext) {
    EXPECT_EQ(ok("app.version"), "1.7.2");
    EXPECT_EQ(ok("app.name"), "Kestrine");
    EXPECT_EQ(ok("app.identifier"), "com.kestrine.app");
    EXPECT_TRUE(ok("app.framework_version").is_string());
    // A default Json is null: the command succeeds but has no bundle type to report.
    EXPECT_EQ(ok("app.bundle_type"), Json());
    EXPECT_EQ(ok("app.supports_multiple_windows"), true);
}

TEST_F(Desktop, ProcessExitEndsTheLoopWithTheCode) {
    EXPECT_EQ(ok("process.exit", {{"code", 3}}), Json());
    // Stop hands back the code passed to process.exit. TearDown calls stop again, so a second call
    // on a stopped application has to be harmless.
    EXPECT_EQ(app->stop(), 3);
    EXPECT_FALSE(app->relaunch_requested());
}

TEST_F(Desktop, ProcessRestartAsksForARelaunch) {
    EXPECT_EQ(ok("process.restart"), Json());
    // The restart command only records the wish; the flag is read once the loop has ended.
    app->stop();
    EXPECT_TRUE(app->relaunch_requested());
}

}  // namespace
}  // namespace kestrine::facility_test
