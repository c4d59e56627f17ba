// What a close request does to each kind of window under the application's own window-event handler.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app_fixture.hpp"
#include "commands/window/window_commands.hpp"

using namespace kestrine;

namespace {

class WindowCloseTest : public test_support::ShellAppTest {
protected:
    void SetUp() override {
        start_app([this](AppHooks& hooks) {
            hooks.run_event = [this, next = hooks.run_event](Application& app, RunEvent event) {
                if (next) next(app, event);
                if (event == RunEvent::Exit) exit_event.set_value();
            };
        });
    }
    bool exited() { return exit_ran.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    void open(const std::string& label) {
        app->run_on_ui([&] { ASSERT_TRUE(app->create_window(WindowOptions{.label = label, .page = "/preview.html"})); });
    }
    void close(const std::string& label) {
        app->run_on_ui([&] { ASSERT_TRUE(app->window(label)->close()); });
    }
    std::vector<std::string> labels() {
        std::vector<std::string> found;
        app->run_on_ui([&] { found = app->window_labels(); });
        return found;
    }
    bool visible(const std::string& label) { return state(label).visible; }
    WindowState state(const std::string& label) {
        WindowState found;
        app->run_on_ui([&] { found = app->window(label)->state(); });
        return found;
    }

    std::promise<void> exit_event;
    std::future<void> exit_ran = exit_event.get_future();
};

TEST_F(WindowCloseTest, PreviewsCloseForGoodWhileOtherWindowsOnlyHide) {
    app->run_on_ui([&] { ASSERT_TRUE(app->create_tray(TraySpec{})); });
    open("preview-3f1c2b7e-9a4d-4e8f-b6c5-1d2e3f4a5b6c");
    open("previewer");
    for (const char* label : {"main", "canvas", "previewer", "preview-3f1c2b7e-9a4d-4e8f-b6c5-1d2e3f4a5b6c"})
        close(label);
    EXPECT_EQ(labels(), (std::vector<std::string>{"canvas", "main", "previewer"}));
    for (const char* label : {"main", "canvas", "previewer"}) EXPECT_FALSE(visible(label)) << label;
}

// With no tray icon a hidden main window could not be found again: closing it asks the main page to
// quit (it may ask the person first); a page that took the request keeps the window as it was, also
// once the bound for an answer has passed.
TEST_F(WindowCloseTest, WithoutATrayClosingTheMainWindowAsksItsPageToQuit) {
    ASSERT_TRUE(app->call("main", "event.listen", {{"event", "app:quit-requested"}}).get().ok());
    close("canvas");
    EXPECT_FALSE(visible("canvas"));
    close("main");
    ASSERT_TRUE(app->call("main", "window_close").get().ok());
    EXPECT_TRUE(visible("main"));
    EXPECT_FALSE(state("main").minimized);
    int asked = 0;
    for (const auto& message : app->delivered("main")) asked += message.value("event", "") == "app:quit-requested";
    EXPECT_EQ(asked, 2);
    std::this_thread::sleep_for(quit_answer_bound + std::chrono::milliseconds(500));
    EXPECT_TRUE(visible("main"));
    EXPECT_FALSE(exited());
}

// A main page that does not take the request (here: it never listened for it) cannot keep the
// application from quitting: the host quits once the bound has passed, through the exit event.
TEST_F(WindowCloseTest, AMainPageThatDoesNotTakeTheRequestIsQuitAfterTheBound) {
    auto closed_at = std::chrono::steady_clock::now();
    close("main");
    ASSERT_EQ(exit_ran.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - closed_at, quit_answer_bound);
    EXPECT_EQ(app->stop(), 0);
}

}  // namespace
