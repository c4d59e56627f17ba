/*
 * Checks the path commands in two parts. The first is a table of pure text operations, run as one
 * test per row, whose paths need not exist. The second resolves named directories from the
 * application's paths and from environment variables that are changed for the length of a test.
 * Both use the running application of FacilityTest.
 */
#include "facility_fixture.hpp"

namespace kestrine::facility_test {
namespace {

struct PathCase {
    const char* op;
    Json args;
    Json expected;
};

// Found by googletest through argument-dependent lookup, so it must stay in the namespace of
// PathCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.op << " " << c.args.dump(); }

// FacilityTest supplies the application and the interface adds GetParam. Every row gets its own
// fixture, so no row depends on another.
class PathOps : public FacilityTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathOps, AnswersPathText) {
    const auto& c = GetParam();
    EXPECT_EQ(ok(c.op, c.args), c.expected) << c.op << " " << c.args.dump();
}

// The rows pin rules that are easy to break: join keeps a trailing slash while resolve drops it,
// resolve starts afresh at a later absolute part, so "/a", "/b", "c" gives "/b/c", basename
// removes an extension only when it matches, and extname gives the last extension without its dot,
// with none for a leading-dot name.
INSTANTIATE_TEST_SUITE_P(
    Text, PathOps,
    ::testing::Values(
        PathCase{"path.join", {{"paths", {"/a", "b", "../c", "d.txt"}}}, "/a/c/d.txt"},
        PathCase{"path.join", {{"paths", {"a", "", "b/"}}}, "a/b/"},
        PathCase{"path.join", {{"paths", Json::array()}}, "."},
        PathCase{"path.resolve", {{"paths", {"/tmp", "x", "..", "y/"}}}, "/tmp/y"},
        PathCase{"path.resolve", {{"paths", {"/a", "/b", "c"}}}, "/b/c"},
        PathCase{"path.normalize", {{"path", "/a/./b/../c"}}, "/a/c"},
        PathCase{"path.normalize", {{"path", ""}}, "."},
        PathCase{"path.basename", {{"path", "/a/b/report.pdf"}}, "report.pdf"},
        PathCase{"path.basename", {{"path", "/a/b/report.pdf"}, {"ext", ".pdf"}}, "report"},
        PathCase{"path.basename", {{"path", "/a/b/report.pdf"}, {"ext", ".txt"}}, "report.pdf"},
        PathCase{"path.basename", {{"path", "/a/b/"}}, "b"},
        PathCase{"path.dirname", {{"path", "/a/b/c.txt"}}, "/a/b"},
        PathCase{"path.dirname", {{"path", "/a/b/"}}, "/a"},
        PathCase{"path.dirname", {{"path", "c.txt"}}, "."},
        PathCase{"path.dirname", {{"path", "/"}}, "/"},
        PathCase{"path.extname", {{"path", "/a/b.tar.gz"}}, "gz"},
        PathCase{"path.extname", {{"path", "/a/.bashrc"}}, ""},
        PathCase{"path.extname", {{"path", "/a/README"}}, ""},
        PathCase{"path.is_absolute", {{"path", "/a"}}, true},
        PathCase{"path.is_absolute", {{"path", "a/b"}}, false}));

class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const std::string& value) : name_(name) {
        // Copies the old value, as the setenv call may invalidate the pointer. An unset variable
        // leaves old_ empty, so the destructor can unset it again instead of setting it to an
        // empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentOverride() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

using NamedDirectories = FacilityTest;

TEST_F(NamedDirectories, ResolveFromTheApplicationPathsAndTheEnvironment) {
    // SetUp has already started the application, so these changes work only because the
    // directories are looked up at the time of the call.
    EnvironmentOverride home("HOME", temp.folder("home"));
    EnvironmentOverride config("XDG_CONFIG_HOME", temp.folder("config"));
    // Sets one folder, Download, relative to $HOME, which must be expanded: it resolves to Fetched
    // in the temporary home. Document has no entry and falls back to Documents there.
    temp.file("config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    auto dir = [&](const char* name) { return ok("path.resolve_directory", {{"directory", name}}); };
    EXPECT_EQ(dir("AppData"), (temp.path() / "data").string());
    EXPECT_EQ(dir("Resource"), (temp.path() / "resources").string());
    EXPECT_EQ(dir("Executable"), (temp.path() / "bin").string());
    EXPECT_EQ(dir("Home"), (temp.path() / "home").string());
    EXPECT_EQ(dir("Download"), (temp.path() / "home" / "Fetched").string());
    EXPECT_EQ(dir("Document"), (temp.path() / "home" / "Documents").string());
    EXPECT_EQ(dir("Temp"), fs::temp_directory_path().string());
    EXPECT_EQ(error("path.resolve_directory", {{"directory", "Desktop!"}}), "unknown directory Desktop!");
    EXPECT_EQ(error("path.resolve_directory"),
              "invalid args `directory` for command `path.resolve_directory`: missing required key directory");
}

TEST_F(NamedDirectories, UnresolvableAppDataIsAnError) {
    // Replaces the application from SetUp with one that has no data path. The other two paths are
    // set, so the missing one alone causes the error.
    start(AppPaths{temp.path(), temp.path(), std::nullopt});
    EXPECT_EQ(error("path.resolve_directory", {{"directory", "AppData"}}), "unable to resolve the AppData directory");
}

}  // namespace
}  // namespace kestrine::facility_test
