/*
 * Gives each test an empty folder of its own and a running application that answers the file
 * commands. SetUp starts it with the window main and adds canvas, so a test can call from either
 * one; call() waits for the answer. TearDown stops the application before the folder is deleted.
 */
#pragma once
// A headless application with the file commands and a temporary folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/dispatcher.hpp"
#include "commands/file/file_commands.hpp"
#include "platform/headless/headless_app.hpp"
#include "support/page_fixture.hpp"

namespace kestrine::test_support {

class FileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test programs running side by side apart. An old folder of
        // the same name is cleared first.
        folder = std::filesystem::temp_directory_path() /
                 ("kestrine-file-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        pages.add("/index.html", "<!doctype html><title>main</title>");
        context.pages = &pages.table();
        context.config.windows = {WindowOptions{.label = "main"}};
        AppHooks hooks;
        // Copies of this handler share one command table through the shared_ptr.
        hooks.commands = [table = std::make_shared<CommandTable>(file_commands())](Application& a, CommandCall& c) {
            return table->dispatch(a, c);
        };
        app = std::make_unique<headless::HeadlessApp>(context, std::move(hooks), AppPaths{});
        ASSERT_TRUE(app->start());
        app->run_on_ui([&] { (void)app->create_window(WindowOptions{.label = "canvas"}); });
    }

    void TearDown() override {
        app->stop();
        std::filesystem::remove_all(folder);
    }

    Result<Json> call(const std::string& name, Json args, const std::string& window = "main") {
        return app->call(window, name, std::move(args)).get();
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    // Creates missing parent folders and replaces an existing file. The stream is a temporary, so
    // it is closed before the path is returned.
    std::string put(const std::string& name, const std::string& content) const {
        std::filesystem::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << content;
        return path(name);
    }

    std::filesystem::path folder;
    PageFixture pages;
    AppContext context;
    std::unique_ptr<headless::HeadlessApp> app;
};

}  // namespace kestrine::test_support
