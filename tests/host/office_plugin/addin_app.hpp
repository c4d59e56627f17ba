/*
 * Turns a list of command specs into a running application with the one window "main", started by
 * the constructor and stopped by the destructor. A call by name passes through the application's
 * hook to the command table, and its result comes back to the test.
 */
#pragma once
// A headless application answering one feature's commands, with its own
// resource and app data folders.

#include <gtest/gtest.h>

#include <fstream>

#include "core/dispatcher.hpp"
#include "platform/headless/headless_app.hpp"
#include "support/files.hpp"
#include "support/page_fixture.hpp"

namespace kestrine::test_support {

inline const std::filesystem::path shipped_resources = std::filesystem::path(KESTRINE_SOURCE_DIR) / "resources";

class AddinApp {
public:
    AddinApp(AppPaths paths, std::vector<CommandSpec> commands) {
        pages_.add("/index.html", "<!doctype html><title>main</title>");
        context_.pages = &pages_.table();
        context_.config.windows = {WindowOptions{.label = "main"}};
        AppHooks hooks;
        // The shared pointer keeps the table alive as long as the hook and lets the lambda be
        // copied.
        hooks.commands = [table = std::make_shared<CommandTable>(std::move(commands))](Application& app,
                                                                                     CommandCall& call) {
            return table->dispatch(app, call);
        };
        app_ = std::make_unique<headless::HeadlessApp>(context_, std::move(hooks), std::move(paths));
        EXPECT_TRUE(app_->start());
    }
    ~AddinApp() { app_->stop(); }

    // Blocks until the command has answered; no arguments are passed.
    Result<Json> call(const std::string& name) { return app_->call("main", name).get(); }
    headless::HeadlessApp& app() { return *app_; }

private:
    PageFixture pages_;
    AppContext context_;
    std::unique_ptr<headless::HeadlessApp> app_;
};

}  // namespace kestrine::test_support
