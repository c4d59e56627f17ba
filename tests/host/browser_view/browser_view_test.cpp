/*
 * Checks how suggested download names are cleaned and reserved, and how browser protocol calls
 * become operations on a view. For the protocol tests, `perform` hands a method and its parameters
 * to `perform_cdp` together with a `RecordingViews`, whose log of steps is then compared in order.
 * The last test takes the longer way through a started headless application and its command
 * dispatch, to check how the parameter text itself is read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_list.hpp"
#include "commands/browser_view/cdp.hpp"
#include "platform/headless/headless_app.hpp"
#include "support/page_fixture.hpp"
#include "platform/download_names.hpp"
#include "support/temp_dir.hpp"

using namespace kestrine;

namespace {

// Both slash kinds separate parts, and leading dots are stripped, so ".bashrc" becomes "bashrc".
// When nothing is left, as for "dir/" or "...", the name falls back to "download".
TEST(DownloadNames, KeepOnlyTheLastPartOfASuggestedName) {
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report.pdf"},  {"../../etc/passwd", "passwd"}, {"a\\b\\c.txt", "c.txt"},
        {".bashrc", "bashrc"},         {"", "download"},               {"dir/", "download"},
        {"...", "download"},
    };
    for (const auto& [suggested, expected] : cases) EXPECT_EQ(safe_download_name(suggested), expected) << suggested;
}

TEST(DownloadNames, NeverReuseANameTheFolderHolds) {
    test_support::TempDir dir;
    std::ofstream(dir.path() / "notes (1).txt") << "kept";
    std::vector<std::string> names;
    // No file is written between the calls, so each call must itself claim the name it returns.
    // The first gets "notes.txt"; the second finds that taken and "notes (1).txt" already on disk,
    // so it moves on to "notes (2).txt".
    for (int i = 0; i < 3; ++i) names.push_back(reserve_download_path(dir.path(), "notes.txt").value().filename());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "notes (2).txt", "notes (3).txt"}));
    EXPECT_EQ(reserve_download_path(dir.path(), "README").value().filename(), "README");
    // Without an extension the number goes at the very end.
    EXPECT_EQ(reserve_download_path(dir.path(), "README").value().filename(), "README (1)");
    // Reading the file back shows that the search for a free name did not truncate the existing
    // file.
    std::ifstream kept(dir.path() / "notes (1).txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    // A folder that does not exist gives a failure.
    EXPECT_FALSE(reserve_download_path(dir.path() / "missing", "a.txt"));
}

// Records what the methods ask of the views.
class RecordingViews : public BrowserViews {
public:
    std::vector<std::string> steps;
    // Handed to the callback by `evaluate`; a test may replace it with a failure to imitate a
    // script that throws.
    Result<Json> evaluation = Json{{"type", "number"}, {"value", 2}};

    // Succeeds without logging, so a creation would not appear in `steps`.
    Result<bool> create(const std::string&, const std::string&, const ViewRect&) override { return true; }
    Result<void> navigate(const std::string&, const std::string& url) override { return log("navigate " + url); }
    Result<void> back(const std::string&) override { return log("back"); }
    Result<void> forward(const std::string&) override { return log("forward"); }
    Result<void> reload(const std::string&) override { return log("reload"); }
    Result<void> close(const std::string&) override { return log("close"); }
    Result<void> set_visible(const std::string&, bool) override { return log("visible"); }
    Result<void> set_bounds(const std::string&, const ViewRect&) override { return log("bounds"); }
    // Calls `done` before returning, which `perform` depends on. A failed evaluation travels
    // through the callback, while the call itself still reports success.
    Result<void> evaluate(const std::string&, const std::string& script, bool await_promise, EvalDone done) override {
        steps.push_back(std::string(await_promise ? "await " : "eval ") + script);
        done(evaluation);
        return {};
    }
    Result<void> mouse(const std::string&, const MouseInput& input) override {
        // Indexed by the numeric value of `input.kind`, so the order of these words has to follow
        // the order of that enum.
        static const char* kinds[] = {"press", "release", "move"};
        // Coordinates are cut to whole numbers to keep the log short; a right-button press at 5,6
        // reads "press 5,6 b3".
        return log(std::string(kinds[static_cast<int>(input.kind)]) + " " + std::to_string(int(input.x)) + "," +
                   std::to_string(int(input.y)) + " b" + std::to_string(input.button));
    }
    Result<void> key(const std::string&, const KeyInput& input) override {
        return log(std::string(input.down ? "down " : "up ") + input.key);
    }
    Result<void> insert_text(const std::string&, const std::string& text) override { return log("text " + text); }
    Result<void> select_all(const std::string&) override { return log("select all"); }
    Result<void> scroll(const std::string&, const ScrollInput& input) override {
        return log("scroll " + std::to_string(int(input.delta_y)));
    }
    void set_download_dir(const std::filesystem::path&) override {}

private:
    Result<void> log(std::string step) {
        steps.push_back(std::move(step));
        return {};
    }
};

// The outer optional tells whether the callback ran, the inner result whether the method
// succeeded. The callback writes to a local by reference, so it has to run before this function
// returns. If it never does, the expectation fails and the caller still gets a failure it can
// inspect.
Result<Json> perform(RecordingViews& views, const std::string& method, const Json& params) {
    std::optional<Result<Json>> answer;
    perform_cdp(views, "bv-1", method, params, [&](Result<Json> result) { answer = std::move(result); });
    EXPECT_TRUE(answer.has_value()) << method << " answered nothing";
    return answer ? *answer : Result<Json>(fail("no answer"));
}

TEST(Cdp, InputMethodsBecomeViewSteps) {
    struct Case {
        std::string method;
        Json params;
        std::vector<std::string> steps;
    };
    // The drag case shows the interpolation: with two steps from 0,0 to 10,20 the pointer first
    // moves to the start without a button, presses, passes 5,10 and 10,20 with button 1 held, then
    // releases at the end. "a" with modifier 2 becomes a select-all in place of a key press, and
    // the key-up with modifier 4 succeeds without any step. A key-down that has only text uses
    // that text as its key.
    const Case cases[] = {
        {"Input.dispatchMouseEvent", {{"type", "mousePressed"}, {"x", 5}, {"y", 6}, {"button", "right"}}, {"press 5,6 b3"}},
        {"Input.dispatchMouseEvent", {{"type", "mouseWheel"}, {"x", 1}, {"y", 1}, {"deltaY", 120}}, {"scroll 120"}},
        {"Input.dispatchKeyEvent", {{"type", "keyDown"}, {"key", "a"}, {"modifiers", 2}}, {"select all"}},
        {"Input.dispatchKeyEvent", {{"type", "keyUp"}, {"key", "a"}, {"modifiers", 4}}, {}},
        {"Input.dispatchKeyEvent", {{"type", "rawKeyDown"}, {"key", "Enter"}}, {"down Enter"}},
        {"Input.dispatchKeyEvent", {{"type", "char"}, {"text", "é"}}, {"text é"}},
        {"Input.dispatchKeyEvent", {{"type", "keyDown"}, {"text", "x"}}, {"down x"}},
        {"Input.insertText", {{"text", "hello"}}, {"text hello"}},
        {"Input.hover", {{"x", 3}, {"y", 4}}, {"move 3,4 b0"}},
        {"Input.drag", {{"fromX", 0}, {"fromY", 0}, {"toX", 10}, {"toY", 20}, {"steps", 2}},
         {"move 0,0 b0", "press 0,0 b1", "move 5,10 b1", "move 10,20 b1", "release 10,20 b1"}},
        {"Page.navigate", {{"url", "https://example.test/"}}, {"navigate https://example.test/"}},
        {"Page.reload", Json::object(), {"reload"}},
    };
    for (const auto& c : cases) {
        // A new recorder per case keeps steps from one case out of the next comparison.
        RecordingViews views;
        auto result = perform(views, c.method, c.params);
        EXPECT_TRUE(result) << c.method << " " << c.params.dump() << ": " << (result ? "" : result.error());
        EXPECT_EQ(views.steps, c.steps) << c.method << " " << c.params.dump();
    }
}

// Covers an unknown method, unknown event types, an unknown button, missing fields and a field of
// the wrong type. The empty log matters as much as the failure: a call has to be refused before it
// touches a view.
TEST(Cdp, RefusesWhatItCannotDo) {
    const std::pair<std::string, Json> cases[] = {
        {"Network.enable", Json::object()},
        {"Input.dispatchMouseEvent", {{"type", "mouseDoubleClicked"}}},
        {"Input.dispatchMouseEvent", {{"type", "mousePressed"}, {"button", "fourth"}}},
        {"Input.dispatchKeyEvent", {{"type", "keyPress"}, {"key", "a"}}},
        {"Input.dispatchKeyEvent", {{"type", "keyDown"}}},
        {"Page.navigate", Json::object()},
        {"Runtime.evaluate", {{"expression", 5}}},
    };
    for (const auto& [method, params] : cases) {
        RecordingViews views;
        EXPECT_FALSE(perform(views, method, params)) << method << " " << params.dump();
        EXPECT_TRUE(views.steps.empty()) << method;
    }
}

TEST(Cdp, EvaluationAnswersTheResultOrTheExceptionDetails) {
    RecordingViews views;
    auto result = perform(views, "Runtime.evaluate", {{"expression", "1 + 1"}, {"awaitPromise", true}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value(), (Json{{"result", {{"type", "number"}, {"value", 2}}}}));
    EXPECT_EQ(views.steps, std::vector<std::string>{"await 1 + 1"});
    // An exception in the script is not a failed call: the answer succeeds, carries the error text
    // in `exceptionDetails` and gives the result the type "undefined".
    views.evaluation = fail("ReferenceError: nope");
    auto thrown = perform(views, "Runtime.evaluate", {{"expression", "nope"}});
    ASSERT_TRUE(thrown);
    EXPECT_EQ(thrown.value()["exceptionDetails"]["text"], "ReferenceError: nope");
    EXPECT_EQ(thrown.value()["result"]["type"], "undefined");
}

// The page-side `params` text is outside input: nesting that would overflow the stack while it
// is built is refused with the same text as a call nested too deep.
TEST(BrowserViewCdpCommand, ParamsTextIsReadWithinTheDepthLimit) {
    // Declared ahead of `app` because the context keeps a pointer to its table; locals are
    // destroyed in reverse order, so the table outlives the application.
    test_support::PageFixture pages;
    pages.add("/index.html", "main");
    AppContext context;
    context.pages = &pages.table();
    context.config.windows = {WindowOptions{.label = "main"}};
    AppHooks hooks;
    hooks.commands = [](Application& app, CommandCall& call) { return application_commands().dispatch(app, call); };
    headless::HeadlessApp app(context, std::move(hooks), AppPaths{});
    ASSERT_TRUE(app.start());
    auto cdp = [&](const std::string& params) {
        // `params` travels as a string inside the call's own JSON, so its nesting is invisible
        // until the command parses that text. No view "bv-1" is created here, so the expected
        // errors must come from reading the parameters.
        return app.call("main", "browser_view_cdp", {{"label", "bv-1"}, {"method", "Page.reload"}, {"params", params}})
            .get();
    };
    // The brackets balance, so the text is well-formed JSON and only its depth, far beyond 512,
    // can cause the refusal.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(cdp(R"({"a":)" + deep + "}").error(), "JSON nested deeper than 512 levels");
    EXPECT_EQ(cdp("[1]").error(), "params must hold a JSON object");
    // Text that does not parse gets the same message as valid JSON that is not an object.
    EXPECT_EQ(cdp("{").error(), "params must hold a JSON object");
    app.stop();
}

}  // namespace
