/*
 * FacilityTest starts a HeadlessApp before each test and stops it afterwards. Tests send commands
 * through call, which waits for the answer, or through ok and error, which also check that the
 * outcome is the expected kind. The application works on a context that the fixture owns, so start
 * stops the old application before replacing either. Window helpers do their work through
 * run_on_ui.
 */
#pragma once
// A running headless application built from the real context, and a temporary
// folder tree for file-access tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/context.hpp"
#include "platform/headless/headless_app.hpp"
#include "support/temp_dir.hpp"

namespace kestrine::facility_test {

namespace fs = std::filesystem;

// The canonical path of a temporary folder, with helpers to fill it.
class TempFolder {
public:
    const fs::path& path() const { return path_; }
    // Creates missing parent folders and overwrites an existing file. The stream is a temporary
    // that closes at the end of its statement, so the content is on disk before the path is
    // returned.
    std::string file(const std::string& relative, const std::string& content = "x") const {
        auto target = path_ / relative;
        fs::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << content;
        return target.string();
    }
    std::string folder(const std::string& relative) const {
        fs::create_directories(path_ / relative);
        return (path_ / relative).string();
    }
    // A file that cannot be opened reads as an empty string, so an empty result does not prove
    // that the file exists.
    std::string read(const std::string& relative) const {
        std::ifstream in(path_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    test_support::TempDir dir_;
    // Must stay below dir_, which its initializer reads. Canonical form matters because tests
    // compare these paths as text with answers in which links may have been resolved.
    fs::path path_ = fs::canonical(dir_.path());
};

class FacilityTest : public ::testing::Test {
protected:
    void SetUp() override { start(AppPaths{temp.path() / "bin", temp.path() / "resources", temp.path() / "data"}); }
    void TearDown() override {
        // The app is null when building the context failed in SetUp.
        if (app) app->stop();
    }

    // Can be called again inside a test to restart with other paths. The running application is
    // stopped first because the context it was given is destroyed when the new one is assigned.
    // The fatal checks return from this function only, not from the test that called it.
    void start(AppPaths paths) {
        if (app) app->stop();
        auto built = build_context(pages);
        ASSERT_TRUE(built) << built.error();
        context = std::make_unique<AppContext>(std::move(built.value()));
        app = std::make_unique<headless::HeadlessApp>(*context, AppHooks{}, std::move(paths));
        ASSERT_TRUE(app->start());
    }

    Result<Json> call(const std::string& name, Json args = Json::object(), const std::string& window = "main") {
        return app->call(window, name, std::move(args)).get();
    }
    Json ok(const std::string& name, Json args = Json::object(), const std::string& window = "main") {
        auto outcome = call(name, std::move(args), window);
        // Not fatal: after a failure the test goes on with a null Json.
        EXPECT_TRUE(outcome) << name << ": " << outcome.error();
        return outcome ? outcome.value() : Json();
    }
    std::string error(const std::string& name, Json args = Json::object(), const std::string& window = "main") {
        auto outcome = call(name, std::move(args), window);
        EXPECT_FALSE(outcome) << name << " answered " << (outcome ? outcome.value().dump() : "");
        return outcome ? std::string() : outcome.error();
    }
    // A window made by the application itself, past every page-side check.
    void open_window(const std::string& label) {
        app->run_on_ui([&] {
            WindowOptions options;
            options.label = label;
            ASSERT_TRUE(app->create_window(options));
        });
    }
    headless::HeadlessWindow* headless_window(const std::string& label) {
        headless::HeadlessWindow* found = nullptr;
        // The lambda fills a local that is returned right after, so run_on_ui must finish it
        // before returning. The pointer is not owned by the caller.
        app->run_on_ui([&] { found = static_cast<headless::HeadlessWindow*>(app->window(label)); });
        return found;
    }

    TempFolder temp;
    PageTable pages{{}, {}};
    // Declared between the pages it points to and the app that uses it, so destruction runs app,
    // context, pages.
    std::unique_ptr<AppContext> context;
    std::unique_ptr<headless::HeadlessApp> app;
};

}  // namespace kestrine::facility_test
