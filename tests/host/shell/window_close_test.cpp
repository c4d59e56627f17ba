// What a close request does to each kind of window under the application's own window-event handler.

#include <gtest/gtest.h>

#include "app/run.hpp"
#include "platform/headless/headless_app.hpp"
#include "support/page_fixture.hpp"

using namespace kestrine;

namespace {

class WindowCloseTest : public ::testing::Test {
protected:
    void SetUp() override {
        pages.add("/index.html", "main");
        context.pages = &pages.table();
        context.config.windows = {WindowOptions{.label = "main"}, WindowOptions{.label = "canvas"}};
        AppHooks hooks = make_app_hooks();
        hooks.setup = nullptr;  // it would start the gateway and the plug-in server
        app = std::make_unique<headless::HeadlessApp>(context, std::move(hooks), AppPaths{});
        ASSERT_TRUE(app->start());
    }
    void TearDown() override { app->stop(); }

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
    bool visible(const std::string& label) {
        bool shown = false;
        app->run_on_ui([&] { shown = app->window(label)->state().visible; });
        return shown;
    }

    test_support::PageFixture pages;
    AppContext context;
    std::unique_ptr<headless::HeadlessApp> app;
};

TEST_F(WindowCloseTest, PreviewsCloseForGoodWhileOtherWindowsOnlyHide) {
    open("preview-3f1c2b7e-9a4d-4e8f-b6c5-1d2e3f4a5b6c");
    open("previewer");
    for (const char* label : {"main", "canvas", "previewer", "preview-3f1c2b7e-9a4d-4e8f-b6c5-1d2e3f4a5b6c"})
        close(label);
    EXPECT_EQ(labels(), (std::vector<std::string>{"canvas", "main", "previewer"}));
    for (const char* label : {"main", "canvas", "previewer"}) EXPECT_FALSE(visible(label)) << label;
}

}  // namespace
