/*
 * Covers the commands that write, copy or hand over files: save_temp_image, file_save_as,
 * file_reveal and file_open. Results are checked on disk through contents_of() and
 * permissions_of(), and for the last two through the headless application's recorded opener. Many
 * checks look at what is left after a refusal, since a failed call must not harm a file that was
 * already there. One test calls file::write_paste_file directly, because only there can the
 * timestamp be chosen.
 */
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/base64.hpp"
#include "commands/file/file_actions.hpp"
#include "file_fixture.hpp"
#include "support/files.hpp"

using namespace kestrine;

namespace {

// Points TMPDIR at the test's own folder, so pasted images land where the test can count them and
// TearDown removes them.
class FileActions : public test_support::FileFixture {
protected:
    void SetUp() override {
        // The base class has to run first, because it picks the folder from the current temporary
        // directory; before that, the path to set would be empty. The application is already
        // running when the variable changes.
        FileFixture::SetUp();
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TMPDIR");
        FileFixture::TearDown();
    }
};

// A file that cannot be opened also gives an empty string, so comparing with "" does not prove
// that the file exists.
std::string contents_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t permissions_of(const std::string& path) {
    // Zeroed first, so a failed stat yields mode 0 and not leftover stack bytes.
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST_F(FileActions, SavesPastedImagesAsNewTemporaryFiles) {
    struct Case {
        std::string data;
        std::string ext;
        std::string bytes;
        std::string suffix;
    };
    // Whitespace inside the base64 text is skipped, and decoding ends at the first padding, so the
    // text after "aGk=" is ignored. One leading dot of the extension is dropped before a dot is
    // put in front: "png" and ".png" both end in ".png", "..png" keeps two dots, and an empty
    // extension leaves a bare dot.
    for (const auto& paste : {Case{"aGk=", "png", "hi", ".png"}, Case{"aGk=", ".png", "hi", ".png"},
                              Case{"a G\r\nk=", "jpg", "hi", ".jpg"}, Case{"aGk=aWdub3JlZA==", "webp", "hi", ".webp"},
                              Case{"", "bmp", "", ".bmp"}, Case{"aGk=", "", "hi", "."},
                              Case{"aGk=", ".", "hi", "."}, Case{"aGk=", "p ng", "hi", ".p ng"},
                              Case{"aGk=", "\xc3\xa4", "hi", ".\xc3\xa4"}, Case{"aGk=", "..png", "hi", "..png"}}) {
        auto saved = call("save_temp_image", {{"dataBase64", paste.data}, {"ext", paste.ext}});
        ASSERT_TRUE(saved) << paste.ext << ": " << saved.error();
        std::string path = saved.value();
        EXPECT_EQ(std::filesystem::path(path).parent_path(), folder);
        EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("kestrine_paste_")) << path;
        // The offset 16 is the separator plus the 15 characters of "kestrine_paste_". The search
        // starts at the first digit of the number and stops at the first character after it, which
        // begins the suffix.
        EXPECT_EQ(path.substr(path.find_first_not_of("0123456789", folder.string().size() + 16)), paste.suffix) << path;
        EXPECT_EQ(contents_of(path), paste.bytes) << path;
    }
    // A separator in the extension could move the file out of the temporary folder, so it is
    // refused and not stripped.
    for (const std::string ext : {"../x", "p/ng", "/"}) {
        auto refused = call("save_temp_image", {{"dataBase64", "aGk="}, {"ext", ext}});
        ASSERT_FALSE(refused) << ext;
        EXPECT_EQ(refused.error(), "Invalid image extension: " + ext);
    }
    // Ten accepted pastes make ten files. A paste that overwrote another, or a refused one that
    // still wrote something, would change the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 10);
}

// The name for time 1000 is already taken by a file on disk, so both calls have to find another
// one, and the second must also avoid the first one's choice.
TEST_F(FileActions, TwoPastesInOneMillisecondBothSurvive) {
    auto earlier = put("kestrine_paste_1000.png", "kept");
    std::vector<std::uint8_t> first{'1'}, second{'2'};
    auto one = file::write_paste_file(folder.string(), 1000, "png", first);
    auto two = file::write_paste_file(folder.string(), 1000, "png", second);
    ASSERT_TRUE(one && two);
    EXPECT_NE(one.value(), two.value());
    EXPECT_EQ(contents_of(earlier), "kept");
    EXPECT_EQ(contents_of(one.value()), "1");
    EXPECT_EQ(contents_of(two.value()), "2");
    // A missing folder is reported at once with the system's text; only a taken name leads to
    // another attempt.
    EXPECT_EQ(file::write_paste_file(path("missing-folder"), 1, "png", first).error(),
              "write error: No such file or directory (os error 2)");
}

TEST_F(FileActions, SaveAsCopiesContentsAndPermissions) {
    auto source = put("source.txt", "new contents");
    ::chmod(source.c_str(), 0751);
    EXPECT_EQ(call("file_save_as", {{"sourcePath", source}, {"destPath", path("copy.txt")}}).value(), nullptr);
    EXPECT_EQ(contents_of(path("copy.txt")), "new contents");
    EXPECT_EQ(permissions_of(path("copy.txt")), 0751);

    // The old text is longer than the new one, so a copy that wrote over it without cutting the
    // rest would leave a visible tail.
    auto existing = put("existing.txt", "a much longer earlier text that must vanish");
    ASSERT_TRUE(call("file_save_as", {{"sourcePath", source}, {"destPath", existing}}));
    EXPECT_EQ(contents_of(existing), "new contents");

    std::filesystem::create_symlink(source, folder / "via-link");
    ASSERT_TRUE(call("file_save_as", {{"sourcePath", path("via-link")}, {"destPath", path("from-link.txt")}}));
    EXPECT_EQ(contents_of(path("from-link.txt")), "new contents");

    // Saved through a link, the file it names is replaced and the link stays.
    auto linked = put("linked.txt", "old");
    std::filesystem::create_symlink(linked, folder / "to-linked");
    ASSERT_TRUE(call("file_save_as", {{"sourcePath", source}, {"destPath", path("to-linked")}}));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "to-linked"));
    EXPECT_EQ(contents_of(linked), "new contents");
}

// A copy whose reading fails half-way leaves the destination as it was, and nothing beside it.
TEST_F(FileActions, AFailedSaveAsLeavesTheDestinationAsItWas) {
    auto existing = put("kept.txt", "earlier contents");
    // A regular file whose reading fails: this process's memory at address 0.
    auto answer = call("file_save_as", {{"sourcePath", "/proc/self/mem"}, {"destPath", existing}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "Input/output error (os error 5)");
    EXPECT_EQ(contents_of(existing), "earlier contents");
    // Lists the whole folder instead of looking for one name, so a leftover partial copy is
    // noticed whatever it is called.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"kept.txt"});
}

TEST_F(FileActions, SaveAsRefusesBadSourcesAndDestinations) {
    auto source = put("source.txt", "precious");
    std::filesystem::create_directories(folder / "sub");
    // The hard link has a path of its own and is no symbolic link, so comparing or resolving paths
    // would not reveal that it is the source; the files' identity has to be compared.
    std::filesystem::create_hard_link(source, folder / "hard");
    std::filesystem::create_symlink(source, folder / "soft");
    const std::string itself = "The destination is the source file itself: ";
    struct Case {
        std::string source;
        std::string destination;
        std::string error;
    };
    // System errors are passed on with their number, while the self-copy text ends with the
    // destination as it was sent, not with the file it leads to.
    const std::vector<Case> refusals{
        {path("missing"), path("out"), "No such file or directory (os error 2)"},
        {path("sub"), path("out"), "the source path is neither a regular file nor a symlink to a regular file"},
        {source, path("sub"), "Is a directory (os error 21)"},
        {source, path("no-folder/out"), "No such file or directory (os error 2)"},
        {source, source, itself + source},
        {source, path("hard"), itself + path("hard")},
        {source, path("soft"), itself + path("soft")},
    };
    for (const auto& refusal : refusals) {
        auto answer = call("file_save_as", {{"sourcePath", refusal.source}, {"destPath", refusal.destination}});
        ASSERT_FALSE(answer) << refusal.destination;
        EXPECT_EQ(answer.error(), refusal.error);
    }
    // Opening the source for writing would have emptied it, so its contents are checked after all
    // the refusals.
    EXPECT_EQ(contents_of(source), "precious");
}

// The parent folder is looked for before the file itself: the empty path gets the message about
// the parent, although no such file exists either. A bare name such as "not-there.txt" passes that
// step and fails on existence.
TEST_F(FileActions, RevealAndOpenHandThePathToTheDesktop) {
    for (const std::string rootless : {"/", ""}) {
        auto refused = call("file_reveal", {{"filePath", rootless}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "无法获取父目录");
    }
    for (const std::string& missing : {path("not-there.txt"), std::string("not-there.txt")}) {
        auto refused = call("file_reveal", {{"filePath", missing}}, "canvas");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "文件不存在: " + missing);
    }
    test_support::write_file(path("shown.txt"), "x");
    EXPECT_EQ(call("file_reveal", {{"filePath", path("shown.txt")}}, "canvas").value(), nullptr);
    // No doc.pdf was ever created, so file_open hands a path on without checking that it exists,
    // unlike file_reveal.
    EXPECT_EQ(call("file_open", {{"filePath", path("doc.pdf")}}).value(), nullptr);
    // The refused reveals must not have reached the opener, so only the one good path is recorded.
    EXPECT_EQ(app->recorded_opener().revealed(), std::vector<std::string>{path("shown.txt")});
    EXPECT_EQ(app->recorded_opener().opened_paths(), std::vector<std::string>{path("doc.pdf")});
}

}  // namespace
