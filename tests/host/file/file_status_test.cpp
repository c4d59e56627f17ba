/*
 * Checks the two commands that ask about a path without reading it, file_stat and file_exists.
 * Both follow symbolic links, but they differ on failure: file_stat passes on the system's error,
 * while file_exists answers false.
 */
#include <sys/stat.h>

#include "file_fixture.hpp"

using namespace kestrine;

namespace {

using FileStatus = test_support::FileFixture;

TEST_F(FileStatus, StatFollowsLinksAndReportsTheSystemsSizes) {
    auto file = put("data.bin", std::string(1234, 'x'));
    std::filesystem::create_symlink(file, folder / "link");
    std::filesystem::create_directories(folder / "sub");
    ::mkfifo(path("pipe").c_str(), 0600);
    // A folder's size depends on the file system, so the expected values are read with stat
    // instead of being written down.
    struct stat folder_status {};
    ::stat(path("sub").c_str(), &folder_status);

    auto linked = call("file_stat", {{"filePath", path("link")}}).value();
    // The size of the target, not of the link, unlike in dir_list, which describes the link
    // itself.
    EXPECT_EQ(linked["size"], 1234);
    EXPECT_EQ(linked["is_file"], true);
    EXPECT_EQ(linked["is_dir"], false);
    EXPECT_TRUE(linked["modified_ms"].is_number_unsigned());
    auto sub = call("file_stat", {{"filePath", path("sub")}}).value();
    EXPECT_EQ(sub, (Json{{"size", folder_status.st_size}, {"is_dir", true}, {"is_file", false},
                         {"modified_ms", folder_status.st_mtim.tv_sec * 1000 + folder_status.st_mtim.tv_nsec / 1000000}}));
    auto pipe = call("file_stat", {{"filePath", path("pipe")}}).value();
    // A pipe is neither file nor folder, so one flag being false does not imply that the other is
    // true.
    EXPECT_EQ(pipe["is_file"], false);
    EXPECT_EQ(pipe["is_dir"], false);

    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
    EXPECT_EQ(call("file_stat", {{"filePath", path("dangling")}}).error(), "No such file or directory (os error 2)");
}

// The path "there/below" runs through a regular file, which is a different system error from a
// missing name, yet it also gives false, as does the empty path.
TEST_F(FileStatus, ExistsAnswersFalseForAnythingUnreadable) {
    put("there", "");
    std::filesystem::create_directories(folder / "sub");
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
    struct Case {
        std::string path;
        bool exists;
    };
    for (const auto& expected : {Case{path("there"), true}, Case{path("sub"), true}, Case{path("missing"), false},
                                 Case{path("dangling"), false}, Case{path("there/below"), false}, Case{"", false}})
        EXPECT_EQ(call("file_exists", {{"filePath", expected.path}}).value(), expected.exists) << expected.path;
}

}  // namespace
