/*
 * Exercises the file and dialog commands, above all the rule that a page reaches only what the
 * user picked. A test queues an answer for the scripted dialogs, runs the dialog command, and the
 * answered path then becomes usable by the fs commands. The queue has to be filled first, since a
 * dialog with nothing queued counts as cancelled. Open files and line readers are handed out as a
 * rid that belongs to the window that asked for it.
 */
#include <sys/stat.h>

#include <chrono>
#include <future>

#include "facility_fixture.hpp"

namespace kestrine::facility_test {
namespace {

using FileAccess = FacilityTest;

TEST_F(FileAccess, ReachesOnlyWhatTheUserPicked) {
    auto picked = temp.file("notes/today.md", "# Today\n");
    auto other = temp.file("notes/secret.md", "secret");
    // The file exists, but no dialog has granted it yet.
    EXPECT_EQ(error("fs.read_text_file", {{"path", picked}}), "forbidden path: " + picked);

    app->scripted_dialogs().queue_open({picked});
    // Without the multiple option the answer is a bare string; with it, as in the folder test
    // below, it is an array even for one choice.
    EXPECT_EQ(ok("dialog.open", {{"options", {{"filters", {{{"name", "Markdown"}, {"extensions", {"md"}}}}}}}}),
              picked);
    EXPECT_EQ(ok("fs.read_text_file", {{"path", picked}}), "# Today\n");
    // Picking a file grants that file and not its folder, so a neighbour stays closed.
    EXPECT_EQ(error("fs.read_text_file", {{"path", other}}), "forbidden path: " + other);
    // The existence check refuses too, instead of answering true or false, so a page cannot probe
    // for files outside its scope.
    EXPECT_EQ(error("fs.exists", {{"path", other}}), "forbidden path: " + other);
}

TEST_F(FileAccess, PickedFolderOpensItsWholeTree) {
    auto folder = temp.folder("project");
    temp.file("project/src/main.c", "int main;");
    // This name begins with the same text as the picked folder. A plain string prefix test would
    // let it in, so the scope has to compare whole path components.
    temp.file("project-old/leak.txt", "no");
    app->scripted_dialogs().queue_open({folder});
    EXPECT_EQ(ok("dialog.open", {{"options", {{"directory", true}, {"multiple", true}}}}), Json::array({folder}));

    EXPECT_EQ(ok("fs.exists", {{"path", folder + "/src/main.c"}}), true);
    EXPECT_EQ(ok("fs.exists", {{"path", folder + "/src/none.c"}}), false);
    // Bytes travel as an array of numbers; the character literals become their codes, such as 105
    // for 'i'.
    EXPECT_EQ(ok("fs.read_file", {{"path", folder + "/src/main.c"}}),
              Json::array({'i', 'n', 't', ' ', 'm', 'a', 'i', 'n', ';'}));
    // Needs recursive because build does not exist yet. Without that option an existing folder is
    // an error, as the second mkdir of docs shows.
    ok("fs.mkdir", {{"path", folder + "/build/out"}, {"recursive", true}});
    ok("fs.mkdir", {{"path", folder + "/docs"}});
    EXPECT_NE(error("fs.mkdir", {{"path", folder + "/docs"}}).find("File exists"), std::string::npos);
    ok("fs.write_file", {{"path", folder + "/docs/a.bin"}, {"data", {0, 1, 255}}});
    // Json::array makes it explicit that a single value is still a list. The append option adds
    // the byte after the three already written.
    ok("fs.write", {{"path", folder + "/docs/a.bin"}, {"data", Json::array({7})}, {"append", true}});
    // The length is given because the first byte is zero, and a string built from the bare literal
    // would stop there and be empty.
    EXPECT_EQ(temp.read("project/docs/a.bin"), std::string("\x00\x01\xff\x07", 4));
    fs::create_symlink(folder + "/src/main.c", folder + "/link.c");

    // Lists one level only, so main.c is absent. A link is reported by its target's kind and
    // flagged as a link as well, which is why link.c is both a file and a symlink.
    EXPECT_EQ(ok("fs.read_dir", {{"path", folder}}),
              Json::parse(R"([{"name":"build","isDirectory":true,"isFile":false,"isSymlink":false},
                              {"name":"docs","isDirectory":true,"isFile":false,"isSymlink":false},
                              {"name":"link.c","isDirectory":false,"isFile":true,"isSymlink":true},
                              {"name":"src","isDirectory":true,"isFile":false,"isSymlink":false}])"));
    auto stat = ok("fs.stat", {{"path", folder + "/docs/a.bin"}});
    EXPECT_EQ(stat["isFile"], true);
    EXPECT_EQ(stat["isDirectory"], false);
    EXPECT_EQ(stat["isSymlink"], false);
    // Three bytes written plus one appended.
    EXPECT_EQ(stat["size"], 4);
    EXPECT_EQ(stat["readonly"], false);
    // The bound is in milliseconds and lies in September 2020. A time given in seconds, around 1.6
    // billion, would fail it.
    EXPECT_GT(stat["mtime"].get<long long>(), 1'600'000'000'000LL);
    EXPECT_EQ(ok("fs.stat", {{"path", folder + "/link.c"}})["isSymlink"], true);

    // Four ways out of the picked folder: a dot-dot step, the look-alike sibling, the parent
    // folder itself and a relative path.
    for (const auto& outside : {folder + "/../project-old/leak.txt", temp.path().string() + "/project-old/leak.txt",
                                temp.path().string(), std::string("project/src/main.c")})
        EXPECT_EQ(error("fs.read_file", {{"path", outside}}), "forbidden path: " + outside);
}

TEST_F(FileAccess, SymlinkOutOfThePickedFolderIsRefused) {
    auto folder = temp.folder("inbox");
    temp.file("private/key", "k");
    fs::create_symlink(temp.path() / "private" / "key", folder + "/key");
    app->scripted_dialogs().queue_open({folder});
    ok("dialog.open", {{"options", {{"directory", true}}}});
    // The link lies inside the picked folder but its target does not, so the resolved target
    // decides. Compare link.c above, whose target stays in the tree.
    EXPECT_EQ(error("fs.read_text_file", {{"path", folder + "/key"}}), "forbidden path: " + folder + "/key");
    EXPECT_EQ(error("fs.write_file", {{"path", folder + "/key"}, {"data", Json::array({1})}}), "forbidden path: " + folder + "/key");
    // The refused write must not have touched the target before failing.
    EXPECT_EQ(temp.read("private/key"), "k");
}

TEST_F(FileAccess, SavedPathBecomesWritable) {
    // The file does not exist yet: a save dialog grants a path that is still to be created.
    auto chosen = (temp.path() / "export.csv").string();
    app->scripted_dialogs().queue_save(chosen);
    EXPECT_EQ(ok("dialog.save", {{"options", {{"defaultPath", "export.csv"}}}}), chosen);
    ok("fs.write_file", {{"path", chosen}, {"data", {'a', ',', 'b'}}});
    EXPECT_EQ(temp.read("export.csv"), "a,b");
}

TEST_F(FileAccess, CancelledDialogsAnswerNullAndOpenNothing) {
    EXPECT_EQ(ok("dialog.open"), Json());
    EXPECT_EQ(ok("dialog.save"), Json());
    // One answer is queued for two messages, so the first gets true and the second, finding the
    // queue empty, gets false as if cancelled.
    app->scripted_dialogs().queue_message(true);
    EXPECT_EQ(ok("dialog.message", {{"message", "Delete?"}, {"kind", "warning"}, {"cancelLabel", "Keep"}}), true);
    EXPECT_EQ(ok("dialog.message", {{"message", "Again?"}}), false);
    EXPECT_EQ(error("dialog.message", {{"message", "x"}, {"kind", "shout"}}),
              "invalid args `kind` for command `dialog.message`: expected \"info\", \"warning\" or \"error\"");
    EXPECT_EQ(error("dialog.open", {{"options", {{"filters", "md"}}}}),
              "invalid args `options.filters` for command `dialog.open`: expected an array of {name, extensions}");
}

TEST_F(FileAccess, TextMustBeUtf8) {
    auto file = temp.file("latin1.txt", "caf\xe9");
    app->scripted_dialogs().queue_open({file});
    ok("dialog.open");
    EXPECT_EQ(error("fs.read_text_file", {{"path", file}}), "file is not valid UTF-8");
    // The same file can still be read as bytes; the lone E9 byte, 233, is invalid only as text.
    EXPECT_EQ(ok("fs.read_file", {{"path", file}}), Json::array({'c', 'a', 'f', 0xe9}));
}

// A device or a pipe has no end, or never answers: only regular files are read, and no more
// of them than the caller takes.
TEST_F(FileAccess, ReadsOnlyRegularFilesAndNoMoreThanTheCallerTakes) {
    // Opening a pipe for reading normally blocks until a writer appears, so its type has to be
    // checked without waiting on it.
    auto pipe = (temp.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto folder = temp.folder("box");
    // All three are picked, so the scope lets them through and the refusal can come only from the
    // file type.
    app->scripted_dialogs().queue_open({"/dev/zero", pipe, folder});
    ok("dialog.open", {{"options", {{"multiple", true}}}});
    for (const std::string& path : {std::string("/dev/zero"), pipe, folder}) {
        for (const char* operation : {"fs.read_file", "fs.read_text_file", "fs.read_text_file_lines"}) {
            SCOPED_TRACE(std::string(operation) + " " + path);
            // Uses the app's own call to keep the future, because the fixture's helpers would wait
            // for it without a limit.
            auto answer = app->call("main", operation, {{"path", path}});
            if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                // A read stuck on the pipe would otherwise also block the application's shutdown
                // after the test has failed.
                std::ofstream(pipe) << "";  // lets a read that waits for a writer end
                FAIL() << "no answer";
            }
            auto outcome = answer.get();
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error(), "not a regular file: " + path);
        }
    }

    auto file = temp.file("box/ten.txt", "0123456789");
    // The limit is inclusive: ten bytes fit into 10 and are refused at 9. Zero is a real limit and
    // does not mean unlimited, while a negative number is an argument error.
    EXPECT_EQ(ok("fs.read_text_file", {{"path", file}, {"maxBytes", 10}}), "0123456789");
    EXPECT_EQ(error("fs.read_file", {{"path", file}, {"maxBytes", 9}}), "file is larger than 9 bytes: " + file);
    EXPECT_EQ(error("fs.read_text_file", {{"path", file}, {"maxBytes", 0}}), "file is larger than 0 bytes: " + file);
    EXPECT_EQ(error("fs.read_file", {{"path", file}, {"maxBytes", -1}}),
              "invalid args `maxBytes` for command `fs.read_file`: expected a whole number of bytes");
}

TEST_F(FileAccess, ReadsTextLineByLineUntilTheEnd) {
    // Covers both line endings, an empty line and a last line without a newline. The endings are
    // stripped, and the empty line is still returned.
    auto file = temp.file("log.txt", "first\r\nsecond\n\nlast");
    app->scripted_dialogs().queue_open({file});
    ok("dialog.open");
    auto rid = ok("fs.read_text_file_lines", {{"path", file}});
    ASSERT_TRUE(rid.is_number_integer());
    std::vector<Json> lines;
    for (int i = 0; i < 4; ++i) lines.push_back(ok("fs.read_text_file_lines_next", {{"rid", rid}}));
    EXPECT_EQ(lines, (std::vector<Json>{{{"line", "first"}, {"eof", false}},
                                        {{"line", "second"}, {"eof", false}},
                                        {{"line", ""}, {"eof", false}},
                                        {{"line", "last"}, {"eof", false}}}));
    // The end comes as a separate answer with a null line, after the last text. It also releases
    // the reader, so the same rid is unknown on the next call.
    EXPECT_EQ(ok("fs.read_text_file_lines_next", {{"rid", rid}}), (Json{{"line", nullptr}, {"eof", true}}));
    EXPECT_EQ(error("fs.read_text_file_lines_next", {{"rid", rid}}), "resource not found");
}

TEST_F(FileAccess, OpenHandlesWriteUntilClosedAndBelongToTheirWindow) {
    auto folder = temp.folder("out");
    app->scripted_dialogs().queue_open({folder});
    ok("dialog.open", {{"options", {{"directory", true}}}});
    auto rid = ok("fs.open", {{"path", folder + "/trace.log"}, {"write", true}, {"create", true}});
    EXPECT_EQ(ok("fs.write", {{"rid", rid}, {"data", {'o', 'n', 'e'}}}), 3);
    // The answer is the number of bytes written, and the handle keeps its position, so the plus
    // sign lands after "one".
    EXPECT_EQ(ok("fs.write", {{"rid", rid}, {"data", Json::array({'+'})}}), 1);

    open_window("canvas");
    // Another window's rid gets the same error as one that does not exist, so canvas learns
    // nothing about the handles of main.
    EXPECT_EQ(error("fs.write", {{"rid", rid}, {"data", Json::array({'x'})}}, "canvas"), "resource not found");
    EXPECT_EQ(error("resources.close", {{"rid", rid}}, "canvas"), "resource not found");

    ok("resources.close", {{"rid", rid}});
    EXPECT_EQ(error("fs.write", {{"rid", rid}, {"data", Json::array({'x'})}}), "resource not found");
    // Read after closing the handle; neither the canvas attempt nor the write after closing has
    // left an x.
    EXPECT_EQ(temp.read("out/trace.log"), "one+");

    EXPECT_EQ(error("fs.open", {{"path", folder + "/new.log"}, {"create", true}}),
              "invalid args `write` for command `fs.open`: expected true when create, createNew or truncate is set");
    // The folder is in scope, so the error comes from the system: without create, a missing file
    // is not made.
    EXPECT_NE(error("fs.open", {{"path", folder + "/missing.log"}}).find("No such file or directory"),
              std::string::npos);
}

TEST_F(FileAccess, BadArgumentsAreRefusedBeforeTheScope) {
    EXPECT_EQ(error("fs.read_file"), "invalid args `path` for command `fs.read_file`: missing required key path");
    // The path was never picked, yet the complaint is about data, where 300 exceeds a byte's 255.
    // Arguments are therefore checked before the scope.
    EXPECT_EQ(error("fs.write_file", {{"path", "/tmp/x"}, {"data", {1, 300}}}),
              "invalid args `data` for command `fs.write_file`: expected an array of byte values");
    // Text that looks like a number is not converted.
    EXPECT_EQ(error("fs.read_text_file_lines_next", {{"rid", "1"}}),
              "invalid args `rid` for command `fs.read_text_file_lines_next`: expected an integer");
}

}  // namespace
}  // namespace kestrine::facility_test
