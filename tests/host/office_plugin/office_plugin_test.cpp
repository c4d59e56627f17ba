/*
 * Runs the install, status and uninstall commands of the Office add-ins on temporary folders. The
 * fixture hands the application an `OfficePluginState` with a home folder and two recorders, one
 * for trusting certificates and one for ending applications, so the commands change nothing on the
 * machine outside those folders. Tests then compare the files left behind, what the recorders saw
 * and the exact text of the answer. `start` has to come before the first call.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "addin_app.hpp"
#include "commands/office_plugin/office_plugin_commands.hpp"
#include "commands/office_plugin/office_plugin_state.hpp"
#include "platform/trust_store/recording_trust_store.hpp"
#include "plugin_server/dev_certs.hpp"
#include "support/temp_dir.hpp"

using namespace kestrine;
using namespace kestrine::test_support;
namespace fs = std::filesystem;

namespace {

// Keeps the names it is asked to end, in order, and closes nothing. The mutex lets a command on
// another thread add a name while the test reads.
class RecordingOfficeApps : public OfficeAppControl {
public:
    void quit(const std::string& process_name) override {
        std::lock_guard lock(mutex_);
        ended_.push_back(process_name);
    }
    // A copy made under the lock, so the list cannot change while the caller looks at it.
    std::vector<std::string> ended() const {
        std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> ended_;
};

// `app` is declared last and so destroyed first: the application stops while its folders and
// recorders still exist.
class OfficePluginTest : public ::testing::Test {
protected:
    void start(fs::path resources = shipped_resources) { start_with_home(std::move(resources), home.path()); }
    // May be called again within a test: `emplace` first ends the earlier application, and the new
    // one works on the same data and home folders.
    void start_with_home(fs::path resources, fs::path user_home) {
        app.emplace(AppPaths{{}, std::move(resources), data.path()}, office_plugin_commands());
        // The recorders are shared with the state, so the test sees through its own pointers what
        // the commands did.
        app->app().state().manage(OfficePluginState{std::move(user_home), trust, apps});
    }
    // The data folder given to the application gets its own "data" folder, and the add-ins go
    // below that.
    fs::path plugin_root() const { return data.path() / "data" / "plugins"; }
    // For "com.microsoft.Word" and "word" this is
    // Library/Containers/com.microsoft.Word/Data/Documents/wef/kestrine-word.xml under the home
    // folder.
    fs::path sideload(const char* container, const char* folder) const {
        return home.path() / "Library" / "Containers" / container / "Data" / "Documents" / "wef" /
               (std::string("kestrine-") + folder + ".xml");
    }

    TempDir data, home;
    std::shared_ptr<RecordingTrustStore> trust = std::make_shared<RecordingTrustStore>();
    std::shared_ptr<RecordingOfficeApps> apps = std::make_shared<RecordingOfficeApps>();
    std::optional<AddinApp> app;
};

// `prefix` begins the command names, `folder` names the plugin folder and the manifest, `name`
// appears in messages, and `process` is what `quit` must receive.
struct Addin {
    const char* prefix;
    const char* folder;
    const char* name;
    const char* container;
    const char* process;
};

// Prefix and folder differ for PowerPoint: its commands begin with "ppt", its files lie under
// "powerpoint".
const Addin addins[] = {
    {"word", "word", "Word", "com.microsoft.Word", "Microsoft Word"},
    {"excel", "excel", "Excel", "com.microsoft.Excel", "Microsoft Excel"},
    {"ppt", "powerpoint", "PowerPoint", "com.microsoft.Powerpoint", "Microsoft PowerPoint"},
};

TEST_F(OfficePluginTest, InstallStatusUninstallRoundTrip) {
    start();
    for (const auto& addin : addins) {
        SCOPED_TRACE(addin.name);
        const std::string prefix = addin.prefix;
        const std::string name = addin.name;
        EXPECT_EQ(app->call(prefix + "_plugin_status").value(), false);

        auto installed = app->call(prefix + "_plugin_install");
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(installed.value(),
                  name + " 插件安装成功！请重新启动 " + name + "，然后在「插入」→「我的加载项」中打开 Kestrine。");
        const std::string shipped_manifest = read_file(shipped_resources / "plugins" / addin.folder / "manifest.xml");
        // The manifest goes to two places: the container folder, where Office on macOS looks for
        // sideloaded add-ins, and the plugin folder beside the task pane.
        EXPECT_EQ(read_file(sideload(addin.container, addin.folder)), shipped_manifest);
        EXPECT_EQ(read_file(plugin_root() / addin.folder / "manifest.xml"), shipped_manifest);
        EXPECT_TRUE(fs::exists(plugin_root() / addin.folder / "taskpane.html"));
        EXPECT_EQ(trust->trusted().back(), home.path() / ".office-addin-dev-certs" / "kestrine-ca.crt");
        EXPECT_TRUE(plugin_server::check_dev_certs(home.path() / ".office-addin-dev-certs",
                                                   std::chrono::system_clock::now()));
        EXPECT_EQ(app->call(prefix + "_plugin_status").value(), true);

        auto uninstalled = app->call(prefix + "_plugin_uninstall");
        ASSERT_TRUE(uninstalled) << uninstalled.error();
        EXPECT_EQ(uninstalled.value(), name + " 插件已卸载。如 " + name + " 正在运行，已将其关闭以卸下插件。");
        EXPECT_FALSE(fs::exists(sideload(addin.container, addin.folder)));
        EXPECT_EQ(apps->ended().back(), addin.process);
        EXPECT_EQ(app->call(prefix + "_plugin_status").value(), false);
    }
    // Each install asks for trust, even when the certificates are already there, and uninstalling
    // does not: three rounds give three entries.
    EXPECT_EQ(trust->trusted().size(), 3u);
}

TEST_F(OfficePluginTest, InstallKeepsTheCertificateAndClearsTheDisableMarker) {
    start();
    write_file(plugin_root() / "word" / "manifest.xml.disabled", "");
    ASSERT_TRUE(app->call("word_plugin_install"));
    const std::string certificate = read_file(home.path() / ".office-addin-dev-certs" / "localhost.crt");
    // A newly made certificate would have other bytes, so equal contents show that the second
    // install kept the one from the first.
    ASSERT_TRUE(app->call("excel_plugin_install"));
    EXPECT_EQ(read_file(home.path() / ".office-addin-dev-certs" / "localhost.crt"), certificate);
    EXPECT_FALSE(fs::exists(plugin_root() / "word" / "manifest.xml.disabled"));
}

TEST_F(OfficePluginTest, UninstallOfAnAddinThatIsNotInstalledStillEndsTheApplication) {
    start();
    auto uninstalled = app->call("excel_plugin_uninstall");
    ASSERT_TRUE(uninstalled) << uninstalled.error();
    EXPECT_EQ(apps->ended(), std::vector<std::string>{"Microsoft Excel"});
}

// Failed trust does not fail the install: the files are in place and the status is true. The
// success text gains one more line with the reason and the CA file to trust by hand.
TEST_F(OfficePluginTest, TrustThatFailsStillInstallsAndSaysWhatToDo) {
    trust->refuse_with("certutil not found");
    start();
    auto installed = app->call("ppt_plugin_install");
    ASSERT_TRUE(installed) << installed.error();
    const fs::path ca = home.path() / ".office-addin-dev-certs" / "kestrine-ca.crt";
    EXPECT_EQ(installed.value(),
              "PowerPoint 插件安装成功！请重新启动 PowerPoint，然后在「插入」→「我的加载项」中打开 Kestrine。"
              "\n开发证书未能自动信任（certutil not found；证书文件：" + ca.string() + "），请手动信任该证书。");
    EXPECT_EQ(app->call("ppt_plugin_status").value(), true);
}

TEST_F(OfficePluginTest, FailuresAreOneChineseText) {
    TempDir no_resources;
    // The resource folder is empty, so the install already fails at copying, its text names the
    // missing folder, and the status stays false.
    start(no_resources.path());
    auto missing = app->call("word_plugin_install");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "复制 Word 插件文件失败：shipped add-in folder missing: \"" +
                                   (no_resources.path() / "plugins" / "word").string() + "\"");
    EXPECT_EQ(app->call("word_plugin_status").value(), false);

    // A plain file in place of Excel's container keeps the folders below it from being made. That
    // is ENOTDIR, number 20 on Linux and macOS.
    write_file(home.path() / "Library" / "Containers" / "com.microsoft.Excel", "a file where a folder belongs");
    // The second start brings in the shipped resources, so copying succeeds and the failure comes
    // at the manifest.
    start();
    auto blocked = app->call("excel_plugin_install");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "写入 Excel 加载项清单失败：Not a directory (os error 20)");
}

TEST_F(OfficePluginTest, WithoutAHomeFolderNothingIsTouched) {
    // An empty home path means that none is known. Joined with "Library" it would give a path
    // relative to the working directory, so the commands must stop before they write files or end
    // an application.
    start_with_home(shipped_resources, {});
    auto installed = app->call("word_plugin_install");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "无法确定用户主目录，Word 插件未安装");
    EXPECT_EQ(app->call("word_plugin_uninstall").error(), "无法确定用户主目录，Word 插件未卸载");
    EXPECT_EQ(app->call("word_plugin_status").value(), false);
    EXPECT_TRUE(apps->ended().empty());
    EXPECT_FALSE(fs::exists(plugin_root()));
}

}  // namespace
