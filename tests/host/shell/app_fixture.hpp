#pragma once
// The application's own hooks on the headless backend, without its setup step (which would
// start the gateway and the plug-in server), with a main and a canvas window.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/access_tables.hpp"
#include "app/run.hpp"
#include "platform/headless/headless_app.hpp"
#include "support/page_fixture.hpp"

namespace kestrine::test_support {

class ShellAppTest : public ::testing::Test {
protected:
    // `adjust` may change the hooks before the application starts.
    void start_app(const std::function<void(AppHooks&)>& adjust = {}) {
        pages.add("/index.html", "main");
        context.pages = &pages.table();
        context.config.windows = {WindowOptions{.label = "main"}, WindowOptions{.label = "canvas"}};
        context.authority = build_command_authority();
        AppHooks hooks = make_app_hooks();
        hooks.setup = nullptr;
        if (adjust) adjust(hooks);
        app = std::make_unique<headless::HeadlessApp>(context, std::move(hooks), AppPaths{});
        ASSERT_TRUE(app->start());
    }
    void TearDown() override {
        if (app) app->stop();
    }

    PageFixture pages;
    AppContext context;
    std::unique_ptr<headless::HeadlessApp> app;
};

}  // namespace kestrine::test_support
