/*
 * Checks the table that decides which command key a window may call, and the glob matcher on its
 * own. The table is built once and shared by reference to const, so no test can alter what another
 * sees. Parameterized cases pass a key, a window label and an origin flag to `check`: an empty
 * result means permission, a value is the refusal text. The AccessTable tests read `allowed()`
 * directly instead and pin its size, its split by key prefix and the shape of its grants.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/access_tables.hpp"
#include "platform/access/command_authority.hpp"

using namespace kestrine;

namespace {

// The static is built on the first call, not during static initialization, and the reference stays
// valid for the rest of the run.
const CommandAuthority& authority() {
    static const CommandAuthority table = build_command_authority();
    return table;
}

struct AclCase {
    const char* key;
    const char* window;
    bool local;
    bool allowed;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// `AclCase`; otherwise a failing case would be shown as raw bytes. Only remote cases get a suffix,
// as in "app.version from canvas (remote)".
void PrintTo(const AclCase& c, std::ostream* os) {
    *os << c.key << " from " << c.window << (c.local ? "" : " (remote)");
}

class AclTest : public ::testing::TestWithParam<AclCase> {};

TEST_P(AclTest, ChecksKeyWindowAndOrigin) {
    const auto& c = GetParam();
    auto refusal = authority().check(c.key, c.window, c.local);
    if (c.allowed) {
        // The message is evaluated only when the expectation fails, which is when `refusal` holds
        // a value to dereference.
        EXPECT_FALSE(refusal) << *refusal;
    } else {
        // Has to be an ASSERT: the next line dereferences `refusal`, so the test must stop here if
        // it is empty.
        ASSERT_TRUE(refusal);
        // The text names the key alone, so a wrong window, a remote origin and an unknown key are
        // all refused with the same words.
        EXPECT_EQ(*refusal, std::string("Command ") + c.key + " not allowed by ACL");
    }
}

// The labels probe both sides of each pattern's edge. "canvas-2" fits "canvas-*", but "canvasX"
// lacks the hyphen. Plain "canvas" passes through its own exact entry, while plain "preview" has
// none and is refused. "Main" shows that case matters.
INSTANTIATE_TEST_SUITE_P(
    Windows, AclTest,
    ::testing::Values(AclCase{"window.set_title", "main", true, true}, AclCase{"dialog.open", "main", true, true},
                      AclCase{"window.set_title", "settings", true, false},
                      AclCase{"dialog.open", "settings", true, false},
                      AclCase{"window.set_title", "preview-0b9c8a34-5d2e-4f1a-9c3b-7e6d5a4b3c2d", true, true},
                      AclCase{"window.set_title", "feedback-window", true, true},
                      AclCase{"window.set_title", "canvas", true, true},
                      AclCase{"window.set_title", "canvas-2", true, true},
                      AclCase{"window.set_title", "previewX", true, false},
                      AclCase{"window.set_title", "preview", true, false},
                      AclCase{"window.set_title", "canvasX", true, false},
                      AclCase{"window.set_title", "Main", true, false},
                      AclCase{"window.set_title", "", true, false}));

// "window.set_title" from "main" passes in the suite above with `local` true. Here only that flag
// differs, so the refusal comes from the origin alone.
INSTANTIATE_TEST_SUITE_P(
    RemotePages, AclTest,
    ::testing::Values(AclCase{"window.set_title", "main", false, false}, AclCase{"fs.read_file", "main", false, false},
                      AclCase{"opener.open_url", "preview-1", false, false},
                      AclCase{"app.version", "canvas", false, false}));

class UngrantedTest : public ::testing::TestWithParam<const char*> {};

// Apart from "settings", these labels all fit a granted pattern, and the call is local, so a
// refusal can only come from the key.
TEST_P(UngrantedTest, RefusedFromEveryWindow) {
    for (const char* window : {"main", "canvas", "canvas-1", "preview-1", "feedback-window", "settings"})
        EXPECT_TRUE(authority().check(GetParam(), window, true)) << GetParam() << " from " << window;
}

// Several keys are near neighbours of granted ones: "window.toggle_maximize" is refused although
// "window.internal_toggle_maximize" is granted, and "shell.execute" although "shell.open" is.
// "no.such" covers a key with an unknown prefix.
INSTANTIATE_TEST_SUITE_P(Operations, UngrantedTest,
                         ::testing::Values("window.set_position", "window.toggle_maximize", "window.unminimize",
                                           "window.destroy", "window.center", "window.set_fullscreen",
                                           "fs.remove", "fs.rename", "fs.write_text_file", "fs.copy_file",
                                           "shell.execute", "shell.spawn", "shell.kill", "opener.open_path",
                                           "updater.check", "updater.download", "updater.download_and_install",
                                           "updater.install", "app.set_app_theme", "webview.print",
                                           "no.such"));

// Any grant added or removed has to be reflected in both the map and the total. Comparing whole
// maps also catches a key that moves between prefixes while the total stays at 143.
TEST(AccessTable, HasTheGrantedOperationsPerFacility) {
    std::map<std::string, int> per_facility;
    // Counts by the text before the first dot, so "window.set_title" adds one to "window". A key
    // without a dot would be counted under its full name and break the comparison.
    for (const auto& [key, grants] : authority().allowed()) ++per_facility[key.substr(0, key.find('.'))];
    const std::map<std::string, int> expected = {
        {"app", 8},      {"dialog", 3},       {"event", 4},   {"fs", 13},       {"image", 5},
        {"menu", 22},    {"notification", 16}, {"opener", 2}, {"path", 8},      {"process", 2},
        {"resources", 1}, {"shell", 1},        {"tray", 12},  {"webview", 5},   {"window", 41}};
    EXPECT_EQ(per_facility, expected);
    EXPECT_EQ(authority().allowed().size(), 143u);
}

TEST(AccessTable, EveryGrantIsLocalToTheApplicationWindows) {
    // Vectors compare element by element, so the order matters as well as the content.
    const std::vector<std::string> windows = {"canvas", "canvas-*", "feedback-*", "main", "preview-*"};
    for (const auto& [key, grants] : authority().allowed()) {
        // Stops the test before `grants[0]` is read from an empty list.
        ASSERT_EQ(grants.size(), 1u) << key;
        EXPECT_TRUE(grants[0].local_only) << key;
        EXPECT_EQ(grants[0].window_patterns, windows) << key;
    }
}

// Works in one direction: a listed key that is absent fails, but an extra key in the table goes
// unnoticed here and is caught by the counts above.
TEST(AccessTable, KeepsTheKeysThePagesCall) {
    for (const char* key :
         {"app.version", "app.name", "app.identifier", "app.framework_version", "app.bundle_type",
          "app.supports_multiple_windows", "app.register_listener", "app.remove_listener", "window.show",
          "window.hide", "window.minimize", "window.maximize", "window.unmaximize", "window.internal_toggle_maximize",
          "window.set_focus", "window.set_title", "window.title", "window.close", "window.start_dragging",
          "window.request_user_attention", "window.is_maximized", "window.is_minimized", "window.is_visible",
          "window.is_focused", "window.set_size", "window.inner_size", "window.outer_size", "window.scale_factor",
          "window.get_all_windows", "window.create", "webview.create_webview_window", "webview.get_all_webviews",
          "path.resolve_directory", "path.join", "path.basename", "path.dirname", "path.extname", "path.normalize",
          "path.resolve", "path.is_absolute", "dialog.open", "dialog.save", "dialog.message", "opener.open_url",
          "opener.reveal_item_in_dir", "fs.exists", "fs.mkdir", "fs.open", "fs.read_dir", "fs.read_file",
          "fs.read_text_file", "fs.read_text_file_lines", "fs.read_text_file_lines_next", "fs.stat", "fs.write",
          "fs.write_file", "event.listen", "event.unlisten", "event.emit", "event.emit_to", "process.exit",
          "process.restart", "shell.open", "resources.close"})
        EXPECT_TRUE(authority().allowed().count(key)) << key;
}

// Keys with a colon share the table with the operations and are included in the 13 counted for
// "fs". Exactly two are expected.
TEST(AccessTable, ScopePermissionKeysCannotNameAnOperation) {
    std::set<std::string> scope_keys;
    for (const auto& [key, grants] : authority().allowed())
        if (key.find(':') != std::string::npos) scope_keys.insert(key);
    EXPECT_EQ(scope_keys.size(), 2u);
    // `rfind` with position 0 can match only at the start, which makes this a prefix test.
    for (const auto& key : scope_keys) EXPECT_EQ(key.rfind("fs.", 0), 0u) << key;
}

TEST(AccessTable, EmptyAuthorityRefusesEverything) {
    // The real table grants this key to "main", so the refusal comes from the table being empty.
    // An empty optional compares unequal to the text, so a permission would fail here without
    // being dereferenced.
    EXPECT_EQ(CommandAuthority().check("app.version", "main", true), "Command app.version not allowed by ACL");
}

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

void PrintTo(const GlobCase& c, std::ostream* os) { *os << c.pattern << " ~ " << c.text; }

class GlobTest : public ::testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, Matches) {
    const auto& c = GetParam();
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

// A pattern has to cover the whole text, so "a*b" rejects "axxbc" for its trailing "c". A star may
// stand for nothing, as in "a*b" with "ab". "*ab" against "aab" needs a retry: starting at the
// first "a" fails on the second letter, and only a star that takes one "a" leads to a match.
INSTANTIATE_TEST_SUITE_P(
    Patterns, GlobTest,
    ::testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "main2", false},
                      GlobCase{"main", "mai", false}, GlobCase{"preview-*", "preview-", true},
                      GlobCase{"preview-*", "preview-abc", true}, GlobCase{"preview-*", "previewX", false},
                      GlobCase{"*", "", true}, GlobCase{"*", "anything at all", true}, GlobCase{"", "", true},
                      GlobCase{"", "a", false}, GlobCase{"**", "x", true}, GlobCase{"a*b", "ab", true},
                      GlobCase{"a*b", "axxb", true}, GlobCase{"a*b", "axxbc", false},
                      GlobCase{"a*b*c", "abbbc", true}, GlobCase{"a*b*c", "acb", false},
                      GlobCase{"*-window", "feedback-window", true}, GlobCase{"*ab", "aab", true},
                      GlobCase{"https://*", "https://example.com/a?b", true},
                      GlobCase{"https://*", "http://example.com", false}));

}  // namespace
