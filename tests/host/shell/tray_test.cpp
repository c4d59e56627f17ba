/*
 * Runs the application's real tray setup in a headless application and reads back the result. The
 * fixture builds a page table, one window called "main" and the hooks, then starts the
 * application. The tests choose tray items by id and look at the window state or the exit status
 * that follows.
 */
#include <gtest/gtest.h>

#include "app/run.hpp"
#include "app/tray.hpp"
#include "platform/headless/headless_app.hpp"
#include "support/page_fixture.hpp"

using namespace kestrine;

namespace {

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        pages.add("/index.html", "main");
        context.pages = &pages.table();
        context.config.windows = {WindowOptions{.label = "main"}};
        // The application's hooks, with a setup step that makes only the tray:
        // the rest of it starts the gateway and the plug-in server.
        AppHooks hooks = make_app_hooks();
        hooks.setup = setup_tray;
        app = std::make_unique<headless::HeadlessApp>(context, std::move(hooks), AppPaths{});
        ASSERT_TRUE(app->start());
    }
    // The quit test has already called `stop` by the time this runs, so `stop` has to bear a
    // second call.
    void TearDown() override { app->stop(); }
    // The state is read on the UI thread and copied into a local, which relies on `run_on_ui`
    // finishing the work before it returns.
    WindowState main_state() {
        WindowState state;
        app->run_on_ui([&] { state = app->window("main")->state(); });
        return state;
    }

    // Declared before `app`, and so destroyed after it: the context holds a pointer to the table
    // inside this fixture.
    test_support::PageFixture pages;
    AppContext context;
    std::unique_ptr<headless::HeadlessApp> app;
};

TEST_F(TrayTest, IconTooltipAndTheTwoItemsInOrder) {
    auto tray = app->tray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->tooltip, "Kestrine");
    ASSERT_EQ(tray->menu.size(), 2u);
    EXPECT_EQ(tray->menu[0].id, "show");
    EXPECT_EQ(tray->menu[0].label, "显示主窗口");
    EXPECT_EQ(tray->menu[1].id, "quit");
    EXPECT_EQ(tray->menu[1].label, "退出");
    // An icon of 32 by 32 pixels at four bytes each is 4096 bytes.
    EXPECT_EQ(tray->icon_rgba.size(), 32u * 32u * 4u);
}

TEST_F(TrayTest, ShowBringsTheHiddenMainWindowBackAndFocused) {
    ASSERT_TRUE(app->call("main", "window_close").get().ok());
    EXPECT_FALSE(main_state().visible);
    ASSERT_TRUE(app->choose_tray_item("show"));
    EXPECT_TRUE(main_state().visible);
    EXPECT_TRUE(main_state().focused);
    // An unknown id is still delivered, so the call returns true, but the window stays as it was.
    ASSERT_TRUE(app->choose_tray_item("unknown"));
    EXPECT_TRUE(main_state().visible);
}

TEST_F(TrayTest, QuitEndsThroughTheExitPathWithStatusZero) {
    ASSERT_TRUE(app->choose_tray_item("quit"));
    // The loop takes no more calls once the exit is under way.
    EXPECT_THROW(app->call("main", "splash_close").get(), std::future_error);
    EXPECT_EQ(app->stop(), 0);
    // An exit through the tray must not be taken for a relaunch.
    EXPECT_FALSE(app->relaunch_requested());
}

}  // namespace
