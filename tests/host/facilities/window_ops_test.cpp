/*
 * Runs window and webview commands by name and compares their answers, their exact refusal texts
 * and the headless windows they leave behind. The ok() and error() helpers take a command, its
 * JSON arguments and the label of the calling window, which is main when left out. That label
 * decides what the caller may do, so some tests open a second window and repeat a command from it.
 * Windows made through window.create or webview.create_webview_window are then inspected through
 * headless_window(), which exposes the options that the command parsed.
 */
#include "facility_fixture.hpp"

namespace kestrine::facility_test {
namespace {

using WindowOps = FacilityTest;

// Access follows the label of the caller: settings is refused with the ACL text, while a window
// labelled preview- plus a long id may set its title just as main may. The long label shows that
// the grant reaches windows whose full label is made up at run time.
TEST_F(WindowOps, MainMaySetItsTitleAndOtherWindowsAreRefused) {
    EXPECT_EQ(ok("window.set_title", {{"title", "Kestrine"}}), Json());
    EXPECT_EQ(ok("window.title"), "Kestrine");

    open_window("settings");
    EXPECT_EQ(error("window.set_title", {{"title", "x"}}, "settings"),
              "Command window.set_title not allowed by ACL");
    EXPECT_EQ(error("dialog.open", Json::object(), "settings"), "Command dialog.open not allowed by ACL");
    EXPECT_EQ(ok("window.title"), "Kestrine");

    open_window("preview-3f1c2b7e-9a4d-4e8f-b6c5-1d2e3f4a5b6c");
    EXPECT_EQ(ok("window.set_title", {{"title", "Preview"}}, "preview-3f1c2b7e-9a4d-4e8f-b6c5-1d2e3f4a5b6c"),
              Json());
}

// Two refusals are kept apart here. A command the caller is granted but that has no handler
// answers "not found", while one that is not granted answers with the ACL text. Granting
// window.set_position to main would therefore change the message expected at the end.
TEST_F(WindowOps, GrantedOperationsWithoutAnImplementationAreNotFound) {
    for (const char* key : {"menu.new", "notification.show", "tray.new", "image.from_bytes", "window.theme"})
        EXPECT_EQ(error(key), std::string("Command ") + key + " not found");
    EXPECT_EQ(error("window.set_position"), "Command window.set_position not allowed by ACL");
}

// An argument error names both the key and the command, so the texts are compared in full. With
// width 10 and no height, the message is about height, because width has already passed. A width
// of 0 has the right type but fails the range check, which wants a positive number.
TEST_F(WindowOps, MissingOrMistypedArgumentsAreNamed) {
    EXPECT_EQ(error("window.set_title"),
              "invalid args `title` for command `window.set_title`: missing required key title");
    EXPECT_EQ(error("window.set_title", {{"title", 5}}),
              "invalid args `title` for command `window.set_title`: expected a string");
    EXPECT_EQ(error("window.set_size", {{"width", 10}}),
              "invalid args `height` for command `window.set_size`: missing required key height");
    EXPECT_EQ(error("window.set_size", {{"width", 0}, {"height", 10}}),
              "invalid args `width` for command `window.set_size`: expected a positive number");
    EXPECT_EQ(error("window.request_user_attention", {{"value", "loud"}}),
              "invalid args `value` for command `window.request_user_attention`: expected \"critical\", "
              "\"informational\" or null");
}

// The steps build on one another, all acting on main, so their order matters: the toggle gives
// false only because maximize ran just before it.
TEST_F(WindowOps, StateChangesAreVisibleThroughTheQueries) {
    EXPECT_EQ(ok("window.is_maximized"), false);
    ok("window.maximize");
    EXPECT_EQ(ok("window.is_maximized"), true);
    ok("window.internal_toggle_maximize");
    EXPECT_EQ(ok("window.is_maximized"), false);
    ok("window.minimize");
    EXPECT_EQ(ok("window.is_minimized"), true);
    // Hiding takes the focus away as well as the visibility, which is why both queries are checked
    // before show and set_focus bring the window back.
    ok("window.hide");
    EXPECT_EQ(ok("window.is_visible"), false);
    EXPECT_EQ(ok("window.is_focused"), false);
    ok("window.show");
    ok("window.set_focus");
    EXPECT_EQ(ok("window.is_focused"), true);
    ok("window.set_size", {{"width", 1024}, {"height", 700}});
    EXPECT_EQ(ok("window.inner_size"), (Json{{"width", 1024}, {"height", 700}}));
    // A headless window reports the same inner and outer size, so no frame is added to the 1024 by
    // 700 just set.
    EXPECT_EQ(ok("window.outer_size"), (Json{{"width", 1024}, {"height", 700}}));
    EXPECT_EQ(ok("window.scale_factor"), 1.0);
    ok("window.request_user_attention", {{"value", "critical"}});
    EXPECT_TRUE(headless_window("main")->attention_requested());
    // A null value is accepted and withdraws the request made just above, whereas an unknown word
    // such as "loud" is an argument error.
    ok("window.request_user_attention", {{"value", nullptr}});
    EXPECT_FALSE(headless_window("main")->attention_requested());
}

TEST_F(WindowOps, TargetIsTheLabelArgumentOrElseTheCaller) {
    open_window("canvas");
    ok("window.set_title", {{"label", "canvas"}, {"title", "Canvas"}});
    EXPECT_EQ(ok("window.title", {{"label", "canvas"}}), "Canvas");
    EXPECT_EQ(ok("window.title", Json::object(), "canvas"), "Canvas");
    // Main's own title is still empty, which proves that the label argument sent the earlier
    // change to canvas and not to the caller.
    EXPECT_EQ(ok("window.title"), "");
    // An unknown label is an error and does not fall back to the calling window.
    EXPECT_EQ(error("window.show", {{"label", "nowhere"}}), "window not found");
    ok("window.close", {{"label", "canvas"}});
    EXPECT_EQ(ok("window.get_all_windows"), Json::array({"main"}));
}

// Page addresses are stored with a leading slash: "preview.html?path=a.txt" becomes
// "/preview.html?path=a.txt" with its query kept, and "/canvas.html" stays as it is.
TEST_F(WindowOps, CreatesWindowsShowingApplicationPages) {
    ok("webview.create_webview_window",
       {{"options", {{"label", "preview-1"}, {"url", "preview.html?path=a.txt"}, {"title", "a.txt"}, {"width", 900}}}});
    ok("window.create", {{"options", {{"label", "canvas"}, {"url", "/canvas.html"}, {"visible", false}}}});
    // The labels come back sorted, not in order of creation: preview-1 was made before canvas but
    // is listed last.
    EXPECT_EQ(ok("window.get_all_windows"), Json::array({"canvas", "main", "preview-1"}));
    EXPECT_EQ(ok("webview.get_all_webviews"), Json::array({"canvas", "main", "preview-1"}));

    const auto& preview = headless_window("preview-1")->options();
    EXPECT_EQ(preview.page, "/preview.html?path=a.txt");
    EXPECT_EQ(preview.title, "a.txt");
    EXPECT_EQ(preview.width, 900);
    // No height was passed, so 600 is the default that fills the gap beside the requested width of
    // 900.
    EXPECT_EQ(preview.height, 600);
    EXPECT_EQ(ok("window.is_visible", {{"label", "canvas"}}), false);
    EXPECT_EQ(headless_window("canvas")->options().page, "/canvas.html");
}

// The preventOverflow option has two accepted forms. An object gives the margins, here 16 across
// and 12 down, and a plain true asks for the same treatment with a margin of 0. Anything else,
// such as a string, is refused under the dotted name of the nested key.
TEST_F(WindowOps, PlacementOptionsReachTheWindow) {
    ok("webview.create_webview_window",
       {{"options",
         {{"label", "preview-2"}, {"url", "/preview.html?file=a%20b.md"}, {"x", 120}, {"y", 80}, {"minWidth", 400},
          {"minHeight", 300}, {"preventOverflow", {{"width", 16}, {"height", 12}}}, {"decorations", false}}}});
    const auto& placed = headless_window("preview-2")->options();
    EXPECT_EQ(placed.x, 120);
    EXPECT_EQ(placed.y, 80);
    EXPECT_EQ(placed.min_width, 400);
    EXPECT_EQ(placed.min_height, 300);
    EXPECT_EQ(placed.overflow_margin_x, 16);
    EXPECT_EQ(placed.overflow_margin_y, 12);
    EXPECT_FALSE(placed.decorations);
    EXPECT_EQ(ok("window.outer_position", {{"label", "preview-2"}}), (Json{{"x", 120}, {"y", 80}}));
    // The headless platform has no monitor to report, so the answer is null even for a placed
    // window.
    EXPECT_EQ(ok("window.current_monitor"), Json());

    ok("window.create", {{"options", {{"label", "preview-3"}, {"url", "/preview.html"}, {"preventOverflow", true}}}});
    EXPECT_EQ(headless_window("preview-3")->options().overflow_margin_x, 0);
    // A position that was not given stays unset and is not turned into 0, which would be a real
    // coordinate.
    EXPECT_FALSE(headless_window("preview-3")->options().x.has_value());
    EXPECT_EQ(error("window.create", {{"options", {{"label", "preview-4"}, {"preventOverflow", "wide"}}}}),
              "invalid args `options.preventOverflow` for command `window.create`: expected true or {width, height} "
              "numbers");
}

// The list covers schemes in either letter case, the application's own scheme written out in full,
// and addresses that name a host without a scheme, by two slashes or two backslashes. The label
// preview-9 is free and well formed, so the address alone causes the refusal.
TEST_F(WindowOps, RefusesForeignPagesAndTakenLabels) {
    for (const char* url : {"https://example.com/", "HTTP://example.com", "file:///etc/passwd", "javascript:alert(1)",
                            "kestrine://localhost/index.html", "//example.com/x", "data:text/html,hi", "\\\\host\\x"})
        EXPECT_EQ(error("window.create", {{"options", {{"label", "preview-9"}, {"url", url}}}}),
                  "only application pages may be opened in a window")
            << url;
    EXPECT_EQ(error("window.create", {{"options", {{"label", "main"}}}}), "a window with label main already exists");
    EXPECT_EQ(error("window.create", Json::object()),
              "invalid args `options` for command `window.create`: missing required key options");
    EXPECT_EQ(error("window.create", {{"options", {{"url", "/index.html"}}}}),
              "invalid args `options.label` for command `window.create`: missing required key options.label");
    EXPECT_EQ(error("window.create", {{"options", {{"label", "bad label"}}}}),
              "invalid args `options.label` for command `window.create`: expected letters, digits, '-', '/', ':' "
              "and '_' only");
    // None of the refused calls may leave a window behind, so main is still the only one.
    EXPECT_EQ(ok("window.get_all_windows"), Json::array({"main"}));
}

// Main creates both windows with the same command, yet only feedback-window may read its title. A
// new window thus takes its rights from its label and inherits none from its creator.
TEST_F(WindowOps, CreatedWindowsGetOnlyTheAccessTheirLabelEarns) {
    ok("window.create", {{"options", {{"label", "settings"}}}});
    ok("window.create", {{"options", {{"label", "feedback-window"}, {"url", "feedback.html"}}}});
    EXPECT_EQ(error("window.title", Json::object(), "settings"), "Command window.title not allowed by ACL");
    EXPECT_EQ(ok("window.title", Json::object(), "feedback-window"), "");
}

}  // namespace
}  // namespace kestrine::facility_test
