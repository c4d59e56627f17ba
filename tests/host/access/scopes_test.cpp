/*
 * Checks which paths a file scope admits, which URLs the opener scope admits and how a path is
 * brought to canonical form. The file tests create real files, folders and symlinks in a fresh
 * temporary folder, pass a picked path to `allow`, then query `allows` for paths in and around it.
 * What is on disk at that moment matters: a folder has to exist before it is picked, since a
 * missing path is taken for a file. The URL tests use the rules from `build_access_scopes` or a
 * small hand-written pair of lists.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/access_tables.hpp"
#include "platform/access/scopes.hpp"

using namespace kestrine;
namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kestrine-scope-XXXXXX").string();
        // `mkdtemp` overwrites the X characters in place and creates the folder, which is why it
        // needs the mutable buffer of a named string.
        path_ = fs::path(::mkdtemp(pattern.data()));
    }
    ~TempFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    // Missing parent folders are created first, so "b/inner/deep.txt" needs one call. The
    // temporary stream closes at the end of its statement, so the content is written before the
    // path is returned.
    fs::path file(const std::string& relative, const std::string& content = "x") const {
        auto target = path_ / relative;
        fs::create_directories(target.parent_path());
        std::ofstream(target) << content;
        return target;
    }

private:
    fs::path path_;
};

class FileScopeTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so neither files nor earlier `allow` calls
    // carry over.
    TempFolder root;
    FileScope scope;
};

TEST_F(FileScopeTest, StartsEmpty) {
    auto file = root.file("a.txt");
    EXPECT_FALSE(scope.allows(file));
    EXPECT_FALSE(scope.allows(root.path()));
}

TEST_F(FileScopeTest, PickedFolderAdmitsWhatLiesInside) {
    auto inside = root.file("b/inner/deep.txt");
    scope.allow(root.path() / "b");
    EXPECT_TRUE(scope.allows(root.path() / "b"));
    EXPECT_TRUE(scope.allows(inside));
    // The target need not exist, which lets a new file be written into a picked folder. In the
    // next line "inner/.." cancels out and leaves "b/deep2.txt", still inside.
    EXPECT_TRUE(scope.allows(root.path() / "b" / "not-yet-written.txt"));
    EXPECT_TRUE(scope.allows(root.path() / "b" / "inner" / ".." / "deep2.txt"));
}

// Containment goes by whole path components: as plain text "b" is a prefix of "bc", yet nothing in
// "bc" may be admitted.
TEST_F(FileScopeTest, SiblingWithTheSamePrefixIsOutside) {
    root.file("b/x.txt");
    auto sibling = root.file("bc/y.txt");
    scope.allow(root.path() / "b");
    EXPECT_FALSE(scope.allows(sibling));
    EXPECT_FALSE(scope.allows(root.path() / "bc"));
    EXPECT_FALSE(scope.allows(root.path()));
}

TEST_F(FileScopeTest, DotDotCannotLeaveThePickedFolder) {
    root.file("b/x.txt");
    auto secret = root.file("secret.txt");
    scope.allow(root.path() / "b/");
    EXPECT_FALSE(scope.allows(root.path() / "b" / ".." / "secret.txt"));
    // "missing" is not on disk, so its ".." cannot be followed there and still has to be taken
    // out: the path reduces to "secret.txt" beside "b".
    EXPECT_FALSE(scope.allows(root.path() / "b" / "missing" / ".." / ".." / "secret.txt"));
    EXPECT_FALSE(scope.allows(secret));
}

// Both links lie inside "b" by name, but their targets do not. The answer follows the resolved
// target, for a linked file and for a path through a linked folder alike.
TEST_F(FileScopeTest, SymlinkEscapingThePickedFolderIsRefused) {
    root.file("b/x.txt");
    auto secret = root.file("outside/secret.txt");
    fs::create_symlink(secret, root.path() / "b" / "link.txt");
    fs::create_directory_symlink(root.path() / "outside", root.path() / "b" / "door");
    scope.allow(root.path() / "b");
    EXPECT_FALSE(scope.allows(root.path() / "b" / "link.txt"));
    EXPECT_FALSE(scope.allows(root.path() / "b" / "door" / "secret.txt"));
}

TEST_F(FileScopeTest, PickedFolderReachedThroughASymlinkAdmitsTheRealPaths) {
    auto inside = root.file("real/x.txt");
    fs::create_directory_symlink(root.path() / "real", root.path() / "alias");
    // The link is resolved when picked as well as when queried, so the real spelling and the alias
    // lead to the same answer.
    scope.allow(root.path() / "alias");
    EXPECT_TRUE(scope.allows(inside));
    EXPECT_TRUE(scope.allows(root.path() / "alias" / "x.txt"));
}

TEST_F(FileScopeTest, PickedFileAdmitsOnlyItself) {
    auto picked = root.file("one.txt");
    auto other = root.file("one.txt.bak");
    scope.allow(picked);
    EXPECT_TRUE(scope.allows(picked));
    EXPECT_TRUE(scope.allows(root.path() / "." / "one.txt"));
    EXPECT_FALSE(scope.allows(other));
    EXPECT_FALSE(scope.allows(root.path()));
    // A picked file gives no reach below itself, unlike a picked folder.
    EXPECT_FALSE(scope.allows(picked / "child"));
}

TEST_F(FileScopeTest, SavedPathThatDoesNotExistYetIsAFile) {
    auto chosen = root.path() / "new.md";
    scope.allow(chosen);
    EXPECT_TRUE(scope.allows(chosen));
    EXPECT_FALSE(scope.allows(chosen / "inner"));
}

// In the first path "." is dropped, "b/.." cancels and the last slash goes, although nothing of it
// exists on disk. The root keeps its slash, and empty input gives no value.
TEST(CanonicalForm, RemovesDotsAndTrailingSeparators) {
    EXPECT_EQ(canonical_form("/nonexistent-kestrine/a/./b/../c/"), fs::path("/nonexistent-kestrine/a/c"));
    EXPECT_EQ(canonical_form("/"), fs::path("/"));
    EXPECT_FALSE(canonical_form(""));
}

struct UrlCase {
    const char* url;
    bool allowed;
};

// `PrintToString` escapes control characters, so cases with a newline or "\x7f" stay readable in
// the output.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.url)); }

class OpenerScopeTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenerScopeTest, AdmitsOnlyWebMailAndPhoneUrls) {
    OpenerScope scope(build_access_scopes().opener);
    EXPECT_EQ(scope.allows(GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, OpenerScopeTest,
    ::testing::Values(UrlCase{"https://example.com/a?b=c#d", true}, UrlCase{"http://127.0.0.1:8080/", true},
                      UrlCase{"mailto:team@example.com", true}, UrlCase{"tel:+4912345", true},
                      UrlCase{"HTTPS://EXAMPLE.COM", true}, UrlCase{"MailTo:x@example.com", true},
                      UrlCase{"file:///etc/passwd", false}, UrlCase{"javascript:alert(1)", false},
                      UrlCase{"ftp://example.com", false}, UrlCase{"https:example.com", false},
                      UrlCase{"https://exa mple.com", false}, UrlCase{"https://example.com/\n", false},
                      UrlCase{"https://example.com/\t", false}, UrlCase{" https://example.com", false},
                      UrlCase{"https://example.com/\x7f", false}, UrlCase{"/etc/passwd", false},
                      UrlCase{"", false}, UrlCase{":https://x", false}));

// The blocked URL fits both lists, so the result shows that the deny list decides.
TEST(PatternScope, DenyWinsOverAllow) {
    PatternScope scope{{"https://*"}, {"https://blocked.example/*"}};
    EXPECT_TRUE(scope.allows("https://fine.example/"));
    EXPECT_FALSE(scope.allows("https://blocked.example/x"));
    EXPECT_TRUE(scope.denies("https://blocked.example/x"));
}

TEST(AccessScopes, FileAccessHasNoGlobalReach) {
    auto scopes = build_access_scopes();
    EXPECT_TRUE(scopes.file.allow.empty());
    EXPECT_TRUE(scopes.file.deny.empty());
    EXPECT_EQ(scopes.opener.allow, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(scopes.opener.deny.empty());
}

}  // namespace
