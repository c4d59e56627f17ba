/*
 * Drives the Chrome extension commands through AddinApp and compares their answers with what
 * appears on disk below a temporary data folder. The fixture leaves the app empty, so a test has
 * to emplace it, through start or by hand, before its first call. The state under test lives in
 * files: install copies a manifest, uninstall leaves a .disabled marker, and status reflects the
 * two together. The tests that open Chrome swap PATH for the length of a scope, while find_chrome
 * takes its search path as an argument and needs no app.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "commands/chrome_extension/chrome_extension_commands.hpp"
#include "office_plugin/addin_app.hpp"
#include "support/temp_dir.hpp"

using namespace kestrine;
using namespace kestrine::test_support;
namespace fs = std::filesystem;

namespace {

class ChromeExtensionTest : public ::testing::Test {
protected:
    // Emplacing destroys an app already held before building the new one. The second path is where
    // the shipped files are taken from, the third is the data folder that folder() builds on.
    void start(fs::path resources = shipped_resources) {
        app.emplace(AppPaths{{}, std::move(resources), data.path()}, chrome_extension_commands());
    }
    fs::path folder() const { return data.path() / "data" / "plugins" / "chrome"; }

    // Declared before the app, so it is destroyed after it and the folder exists for as long as
    // the app does.
    TempDir data;
    std::optional<AddinApp> app;
};

TEST_F(ChromeExtensionTest, InstallStatusUninstallRoundTrip) {
    start();
    EXPECT_EQ(app->call("chrome_extension_path").value(), folder().string());
    EXPECT_EQ(app->call("chrome_extension_status").value(), false);

    auto installed = app->call("chrome_extension_install");
    // A fatal check is needed here because value() on the next line may be read only from a
    // success.
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed.value(),
              "Chrome 扩展已准备好。请在 Chrome 中打开 chrome://extensions，开启右上角的「开发者模式」，"
              "点击「加载已解压的扩展程序」，然后选择文件夹：" + folder().string());
    EXPECT_EQ(read_file(folder() / "manifest.json"), read_file(shipped_resources / "plugins" / "chrome" / "manifest.json"));
    EXPECT_EQ(app->call("chrome_extension_status").value(), true);

    auto uninstalled = app->call("chrome_extension_uninstall");
    ASSERT_TRUE(uninstalled) << uninstalled.error();
    EXPECT_EQ(uninstalled.value(), "Chrome 扩展已停用。请在 Chrome 的扩展程序页面（chrome://extensions）中移除 Kestrine 扩展。");
    // Uninstall does not delete the copied files. It writes the marker beside them, and status
    // turns false although the manifest is still there.
    EXPECT_EQ(read_file(folder() / ".disabled"), "disabled");
    EXPECT_TRUE(fs::exists(folder() / "manifest.json"));
    EXPECT_EQ(app->call("chrome_extension_status").value(), false);

    // Installing again has to remove the marker as well as copy files, since a leftover marker
    // would keep status at false.
    ASSERT_TRUE(app->call("chrome_extension_install"));
    EXPECT_FALSE(fs::exists(folder() / ".disabled"));
    EXPECT_EQ(app->call("chrome_extension_status").value(), true);
}

TEST_F(ChromeExtensionTest, UninstallBeforeAnyInstallLeavesTheMarker) {
    start();
    // No install has run in this data folder, so uninstall must provide the folder for the marker
    // itself.
    ASSERT_TRUE(app->call("chrome_extension_uninstall"));
    EXPECT_EQ(read_file(folder() / ".disabled"), "disabled");
    EXPECT_EQ(app->call("chrome_extension_status").value(), false);
}

TEST_F(ChromeExtensionTest, WithoutAppDataThePathIsAnErrorAndTheStateFalse) {
    // The missing data path is what start() cannot express, hence the direct emplace.
    app.emplace(AppPaths{{}, shipped_resources, std::nullopt}, chrome_extension_commands());
    for (const char* command : {"chrome_extension_path", "chrome_extension_install", "chrome_extension_uninstall"}) {
        auto answer = app->call(command);
        ASSERT_FALSE(answer) << command;
        EXPECT_EQ(answer.error(), "unable to resolve the AppData directory") << command;
    }
    // Status differs from the other three commands: with no data folder it still succeeds and
    // answers false.
    EXPECT_EQ(app->call("chrome_extension_status").value(), false);
}

TEST_F(ChromeExtensionTest, InstallWithoutShippedFilesFails) {
    TempDir no_resources;
    // An existing but empty resource folder gets past path handling and makes the copy step fail,
    // so the answer names the exact source folder that was expected.
    start(no_resources.path());
    auto installed = app->call("chrome_extension_install");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "准备 Chrome 扩展文件失败：shipped add-in folder missing: \"" +
                                     (no_resources.path() / "plugins" / "chrome").string() + "\"");
}

TEST_F(ChromeExtensionTest, PathWithInvalidUtf8IsReplaced) {
    TempDir parent;
    // In UTF-8 the byte E9 opens a three-byte sequence, so at the end of a name it is invalid. The
    // answer carries EF BF BD, the replacement character U+FFFD, in its place because JSON text
    // must be valid UTF-8.
    const fs::path odd = parent.path() / "caf\xe9";
    app.emplace(AppPaths{{}, shipped_resources, odd}, chrome_extension_commands());
    auto path = app->call("chrome_extension_path");
    ASSERT_TRUE(path);
    EXPECT_EQ(path.value(), parent.path().string() + "/caf\xef\xbf\xbd/data/plugins/chrome");
}

void write_executable(const fs::path& file, const std::string& script) {
    write_file(file, script);
    // Sets the mode to 0700, which a script needs before it can be started by path.
    fs::permissions(file, fs::perms::owner_all);
}

// PATH for one test, put back afterwards.
class SearchPath {
public:
    explicit SearchPath(const std::string& value) {
        const char* saved = std::getenv("PATH");
        // Copied into a string because the pointer from getenv may no longer be valid once setenv
        // changes the variable.
        saved_ = saved ? saved : "";
        setenv("PATH", value.c_str(), 1);
    }
    ~SearchPath() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

TEST_F(ChromeExtensionTest, OpenSettingsStartsChromeOnItsExtensionsPage) {
    TempDir bin;
    const fs::path recorded = bin.path() / "arguments";
    // The script writes its arguments to a .part file and then renames it. The final name
    // therefore appears with its content complete, and the polling loop below cannot read a
    // half-written file.
    write_executable(bin.path() / "chromium", "#!/bin/sh\necho \"$@\" > \"" + recorded.string() + ".part\"\nmv \"" +
                                                  recorded.string() + ".part\" \"" + recorded.string() + "\"\n");
    start();
    {
        // The script's folder comes first, and the system folders are kept so that the script can
        // find mv.
        SearchPath path(bin.path().string() + ":/bin:/usr/bin");
        auto opened = app->call("chrome_extension_open_settings");
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(opened.value(), nullptr);
    }
    // The started script runs on its own after the command has answered, so the test polls for its
    // file: up to 1000 waits of 10 ms, about 10 seconds.
    for (int waited = 0; waited < 1000 && !fs::exists(recorded); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The newline comes from echo. A second argument would show up in this line too, so the page
    // address must be the sole one.
    EXPECT_EQ(read_file(recorded), "chrome://extensions/\n");
}

TEST_F(ChromeExtensionTest, OpenSettingsWithoutChromeSaysSo) {
    TempDir empty;
    start();
    SearchPath path(empty.path().string());
    auto opened = app->call("chrome_extension_open_settings");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(),
              "未找到 Google Chrome（google-chrome 或 chromium），请先安装 Chrome，再手动打开 chrome://extensions");
}

TEST(FindChrome, GoogleChromeBeforeChromiumAndOnlyExecutables) {
    TempDir first, second;
    write_executable(first.path() / "chromium", "#!/bin/sh\n");
    write_executable(second.path() / "google-chrome", "#!/bin/sh\n");
    // Two decoys with accepted names: a file without the execute bit, and a directory, whose own
    // execute bits must not make it pass for a program.
    write_file(first.path() / "google-chrome-stable", "not executable");
    fs::create_directory(first.path() / "chromium-browser");
    // The double colon leaves an empty entry between the folders, which must not end the search.
    // The name outranks the folder order: google-chrome in the second folder beats chromium in the
    // first.
    const std::string both = first.path().string() + "::" + second.path().string();
    EXPECT_EQ(find_chrome(both), second.path() / "google-chrome");
    EXPECT_EQ(find_chrome(first.path().string()), first.path() / "chromium");
    fs::remove(first.path() / "chromium");
    // With chromium removed, just the two decoys are left, and neither counts.
    EXPECT_EQ(find_chrome(first.path().string()), std::nullopt);
    EXPECT_EQ(find_chrome(""), std::nullopt);
}

}  // namespace
