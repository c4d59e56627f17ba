/*
 * Reads files through the file_read command and checks the form of the answer, the refusals and
 * the size limit. The file's name decides the form: text is sent as it is, images as data URLs,
 * documents as bare base64, and media or unknown binary kinds with empty content. Type and state
 * on disk can still turn the call into an error. Large files are made sparse, so the limit can be
 * tested without writing 100 MiB.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "file_fixture.hpp"

using namespace kestrine;

namespace {

using FileRead = test_support::FileFixture;

constexpr const char* pptx_type = "application/vnd.openxmlformats-officedocument.presentationml.presentation";

// One file to create, by name and raw bytes, and the three answer fields expected for it; the size
// is taken from the bytes.
struct ReadCase {
    std::string name;
    std::string bytes;
    std::string content;
    std::string mime_type;
    bool is_binary;
};

// The extension is matched without regard to case, as PHOTO.JPG and data.JSON show. No extension,
// a leading dot only or a trailing dot all count as plain text. An image's bytes FF D8 become
// "/9g=" behind the data prefix, while a PDF's base64 has no prefix. An empty content with
// is_binary set means that the page gets only type and size, as for old.doc.
TEST_F(FileRead, AnswersInTheFormOfTheFilesKind) {
    const std::vector<ReadCase> cases{
        {"Makefile", "all:\n", "all:\n", "text/plain", false},
        {".bashrc", "ls", "ls", "text/plain", false},
        {"notes.csv", "a,b", "a,b", "text/plain", false},
        {"script.py", "print()", "print()", "text/plain", false},
        {"trailing.", "x", "x", "text/plain", false},
        {"readme.md", "# hi", "# hi", "text/markdown", false},
        {"data.JSON", "{}", "{}", "application/json", false},
        {"page.htm", "<p>", "<p>", "text/html", false},
        {"config.yml", "a: 1", "a: 1", "text/yaml", false},
        {"greeting.txt", "h\xc3\xa9llo", "h\xc3\xa9llo", "text/plain", false},
        {"PHOTO.JPG", "\xff\xd8", "data:image/jpeg;base64,/9g=", "image/jpeg", true},
        {"logo.svg", "<svg/>", "data:image/svg+xml;base64,PHN2Zy8+", "image/svg+xml", true},
        {"empty.png", "", "data:image/png;base64,", "image/png", true},
        {"icon.ico", "ab", "data:image/x-icon;base64,YWI=", "image/x-icon", true},
        {"report.pdf", "%PDF", "JVBERg==", "application/pdf", true},
        {"sheet.xls", "abc", "YWJj", "application/vnd.ms-excel", true},
        {"sheet.xlsx", "abc", "YWJj", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", true},
        {"letter.docx", "abc", "YWJj", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", true},
        {"slides.ppt", "ab", "YWI=", pptx_type, true},
        {"slides.pptx", "ab", "YWI=", pptx_type, true},
        {"old.doc", "abc", "", "application/octet-stream", true},
        {"movie.mp4", "0123456789", "", "video/mp4", true},
        {"clip.webm", "0123", "", "video/webm", true},
        {"backup.tar.gz", "0123", "", "application/octet-stream", true},
        {"tool.exe", "MZ", "", "application/octet-stream", true},
    };
    for (const auto& read : cases) {
        auto answer = call("file_read", {{"filePath", put(read.name, read.bytes)}});
        ASSERT_TRUE(answer) << read.name << ": " << answer.error();
        // The size is that of the file on disk, not of the encoded text: the PDF case reports 4
        // although its content has 8 characters.
        EXPECT_EQ(answer.value(), (Json{{"content", read.content}, {"mime_type", read.mime_type},
                                        {"is_binary", read.is_binary}, {"size", read.bytes.size()}}))
            << read.name;
    }
}

TEST_F(FileRead, MediaIsNeverOpened) {
    // A pipe would block a reader; a media name is answered from its status alone.
    ASSERT_EQ(::mkfifo(path("live.mp3").c_str(), 0600), 0);
    auto answer = call("file_read", {{"filePath", path("live.mp3")}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer.value()["content"], "");
    EXPECT_EQ(answer.value()["is_binary"], true);
}

// The folder pics.png shows that an image name does not hide what the entry really is. The pipe
// has a text name, so it must be turned away before anything tries to read it and blocks.
TEST_F(FileRead, RefusesWhatCannotBeShown) {
    put("binary.txt", "ok\xff");
    std::filesystem::create_directories(folder / "sub");
    std::filesystem::create_directories(folder / "pics.png");
    std::filesystem::create_symlink(folder / "nowhere", folder / "dangling");
    ASSERT_EQ(::mkfifo(path("pipe.txt").c_str(), 0600), 0);
    // One byte over 100 MiB, so even without any growth from encoding the file exceeds the limit.
    ASSERT_EQ(::truncate(put("huge.log", "").c_str(), 100ll * 1024 * 1024 + 1), 0);  // sparse: nothing is written
    struct Case {
        std::string path;
        std::string error;
    };
    const std::vector<Case> refusals{
        {path("missing.txt"), "文件不存在: " + path("missing.txt")},
        {path("dangling"), "文件不存在: " + path("dangling")},
        {path("binary.txt"), "stream did not contain valid UTF-8"},
        {path("sub"), "Is a directory (os error 21)"},
        {path("pics.png"), "Is a directory (os error 21)"},
        {path("pipe.txt"), "Not a regular file: " + path("pipe.txt")},
        {path("huge.log"), "File is too large to read (limit: 100 MiB): " + path("huge.log")},
    };
    for (const auto& refusal : refusals) {
        auto answer = call("file_read", {{"filePath", refusal.path}});
        ASSERT_FALSE(answer) << refusal.path;
        EXPECT_EQ(answer.error(), refusal.error);
    }
}

// The limit holds for the content as the page receives it: a NUL byte takes six
// bytes as JSON text, three bytes take four in base64.
TEST_F(FileRead, TheLimitHoldsForTheEncodedContent) {
    const long long limit = 100ll * 1024 * 1024;
    struct Case {
        std::string name;
        long long size;
        bool read;
    };
    // The limit is 104857600 bytes. Divided by 6 it allows 17476266 NUL bytes, which take
    // 104857596 as JSON; one more takes 104857602. For base64, 78643200 bytes fill the limit
    // exactly, and one more starts another group of four. The image has 78643197 bytes and
    // 104857596 characters of base64, which would fit without the 22 characters of its prefix.
    const Case cases[] = {
        {"zeros-at-limit.txt", limit / 6, true},
        {"zeros-over-limit.txt", limit / 6 + 1, false},
        {"at-limit.pdf", limit / 4 * 3, true},
        {"over-limit.pdf", limit / 4 * 3 + 1, false},
        {"over-limit.png", limit / 4 * 3 - 3, false},  // its "data:" prefix tips it over
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::truncate(put(c.name, "").c_str(), c.size), 0);  // sparse: nothing is written
        auto answer = call("file_read", {{"filePath", path(c.name)}});
        ASSERT_EQ(answer.ok(), c.read) << c.name;
        if (c.read) {
            EXPECT_EQ(answer.value()["size"], c.size);
            // Measures the content as JSON text, since the escapes for NUL bytes appear only
            // there.
            EXPECT_LE(answer.value()["content"].dump().size(), limit + 2) << c.name;  // the quotes aside
        } else {
            EXPECT_EQ(answer.error(), "File is too large to read (limit: 100 MiB): " + path(c.name));
        }
    }
}

}  // namespace
