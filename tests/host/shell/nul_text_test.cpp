// Texts that reach the system are refused when they hold a NUL byte: the system
// would read them only up to it, and act on another path.

#include <cstdlib>
#include <filesystem>

#include "app_fixture.hpp"
#include "commands/process_plugin/manager.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

using namespace kestrine;
using namespace std::string_literals;

namespace {

// TMPDIR points at the test's own folder while the application runs, so the folder's entries can
// be counted at the end. `dir` is built before SetUp changes the variable, so it is itself made in
// the usual temporary place.
class NulTextTest : public test_support::ShellAppTest {
protected:
    void SetUp() override {
        ::setenv("TMPDIR", dir.path().c_str(), 1);
        // The setup hook is replaced by one that manages nothing but a ProcessPluginState.
        start_app([](AppHooks& hooks) {
            hooks.setup = [](Application& app) -> Result<void> {
                app.state().manage(process_plugin::ProcessPluginState{});
                return {};
            };
        });
    }
    // The base teardown runs first, while TMPDIR still names the folder. The folder goes last,
    // when `dir` is destroyed with the fixture.
    void TearDown() override {
        ShellAppTest::TearDown();
        ::unsetenv("TMPDIR");
    }

    test_support::TempDir dir;
};

TEST_F(NulTextTest, EveryPathTakingCommandRefusesANulByte) {
    const std::string refusal = "Invalid argument (os error 22)";
    const std::string file = (dir.path() / "real.txt").string();
    test_support::write_file(file, "contents");
    // The `s` suffix keeps the length, so the NUL and ".png" both stay in the string; a plain
    // literal would end at the NUL and add nothing. Read as a C string, `cut` is the path of
    // real.txt, which exists, so a command that missed the NUL would find a real file.
    const std::string cut = file + "\0.png"s;
    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    // `file_save_as` appears twice to put the NUL once in the source and once in the destination,
    // with the other path good each time. `project_git_status` refuses with its own folder
    // message.
    const Case cases[] = {
        {"dir_list", {{"dirPath", dir.path().string() + "\0junk"s}, {"showHidden", true}}, refusal},
        {"file_stat", {{"filePath", cut}}, refusal},
        {"file_read", {{"filePath", cut}}, refusal},
        {"save_temp_image", {{"dataBase64", "aGk="}, {"ext", "png\0/x"s}}, refusal},
        {"file_save_as", {{"sourcePath", cut}, {"destPath", (dir.path() / "copy").string()}}, refusal},
        {"file_save_as", {{"sourcePath", file}, {"destPath", (dir.path() / "copy").string() + "\0x"s}}, refusal},
        {"file_reveal", {{"filePath", cut}}, refusal},
        {"file_open", {{"filePath", cut}}, refusal},
        {"process_plugin_call", {{"driverId", "claude"}, {"tool", "run"}, {"args", {{"prompt", "a\0b"s}}}}, refusal},
        {"process_plugin_call",
         {{"driverId", "claude"}, {"tool", "run"}, {"args", {{"prompt", "x"}, {"cwd", dir.path().string() + "\0x"s}}}},
         refusal},
        {"project_git_status", {{"cwd", dir.path().string() + "\0x"s}},
         "Git working directory must be an existing absolute directory"},
    };
    for (const auto& c : cases) {
        auto answer = app->call("main", c.command, c.args).get();
        // The replace handler keeps `dump` from throwing on bytes that are not valid UTF-8 while
        // the failure text is built.
        ASSERT_FALSE(answer.ok()) << c.command << " " << c.args.dump(-1, ' ', false, Json::error_handler_t::replace);
        EXPECT_EQ(answer.error(), c.error) << c.command;
    }
    // `file_exists` answers false instead of failing. The same path without the NUL gives true
    // just below, so the false comes from the NUL and not from an absent file.
    auto exists = app->call("main", "file_exists", {{"filePath", file + "\0x"s}}).get();
    ASSERT_TRUE(exists.ok());
    EXPECT_EQ(exists.value(), false);
    EXPECT_EQ(app->call("main", "file_exists", {{"filePath", file}}).get().value(), true);
    // An empty record shows that the refusals came before the opener was asked for anything.
    EXPECT_TRUE(app->recorded_opener().revealed().empty());
    EXPECT_TRUE(app->recorded_opener().opened_paths().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "copy"));
    // The one entry is real.txt, so no refused command left a file or folder directly in `dir`.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
