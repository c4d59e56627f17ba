// Opening a file on the desktop answers when xdg-open has ended, from the main
// loop's watch on it, and fails when it ends unsuccessfully.

#include <gtest/gtest.h>
#include <glib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/gtk/desktop_opener.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace kestrine {
namespace {

using namespace std::chrono_literals;

// Checks when the opener answers and with what result, using the installed xdg-open or a shell
// script placed ahead of it on PATH. A test that wants the script calls fake_opener before open.
// open passes a callback that fills a local optional, then turns the default main loop until it is
// filled or time runs out. An empty optional therefore means no answer came, while a filled one
// holds either success or an error text.
class DesktopOpenerTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (saved_path) ::setenv("PATH", saved_path->c_str(), 1);
    }

    // An xdg-open first on the search path that runs `script`.
    void fake_opener(const std::string& script) {
        auto program = dir.path() / "bin" / "xdg-open";
        std::filesystem::create_directories(program.parent_path());
        test_support::write_file(program, "#!/bin/sh\n" + script);
        ::chmod(program.c_str(), 0755);
        saved_path = std::getenv("PATH");
        ::setenv("PATH", (program.parent_path().string() + ":" + *saved_path).c_str(), 1);
    }

    // Runs the main loop until the opener has answered, giving up after 10 s.
    std::optional<Result<void>> open(const std::string& path, bool* answered_at_once = nullptr) {
        std::optional<Result<void>> outcome;
        opener.open_path(path, [&](Result<void> opened) { outcome = std::move(opened); });
        // No loop iteration has run yet, so a value here means the callback was called from inside
        // open_path itself.
        if (answered_at_once) *answered_at_once = outcome.has_value();
        // The iteration below does not block, so the deadline is checked even while no event
        // arrives.
        auto give_up = std::chrono::steady_clock::now() + 10s;
        while (!outcome && std::chrono::steady_clock::now() < give_up) g_main_context_iteration(nullptr, FALSE);
        return outcome;
    }

    test_support::TempDir dir;
    std::optional<std::string> saved_path;
    gtk::DesktopOpener opener;
};

TEST_F(DesktopOpenerTest, AMissingFileIsReportedByTheRealOpener) {
    auto outcome = open((dir.path() / "missing.pdf").string());
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    EXPECT_EQ(outcome->error(), "xdg-open ended with exit status: 2");
}

TEST_F(DesktopOpenerTest, TheAnswerWaitsForTheOpenerToEnd) {
    auto seen = dir.path() / "seen";
    // The script writes its argument only after the pause, so finding the text after open returns
    // shows that the answer did not overtake the script.
    fake_opener("sleep 0.3\necho \"$1\" > '" + seen.string() + "'\n");
    bool answered_at_once = true;
    auto outcome = open("relative.txt", &answered_at_once);
    EXPECT_FALSE(answered_at_once);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(*outcome) << outcome->error();
    EXPECT_EQ(test_support::read_file(seen), (std::filesystem::current_path() / "relative.txt").string() + "\n");
}

TEST_F(DesktopOpenerTest, AnUnsuccessfulEndIsAnError) {
    fake_opener("exit 4\n");
    auto failed = open((dir.path() / "doc.pdf").string());
    ASSERT_TRUE(failed && !*failed);
    EXPECT_EQ(failed->error(), "xdg-open ended with exit status: 4");
    // $$ is the shell's own process id, so the script dies by signal 9 and leaves no exit status
    // to report.
    fake_opener("kill -9 $$\n");
    auto killed = open((dir.path() / "doc.pdf").string());
    ASSERT_TRUE(killed && !*killed);
    EXPECT_EQ(killed->error(), "xdg-open ended with signal: 9 (SIGKILL)");
}

}  // namespace
}  // namespace kestrine
