// The text formats of the GTK command channel and the file-chooser patterns.

#include <gtest/gtest.h>

#include <set>

#include "platform/gtk/gtk_dialogs.hpp"
#include "platform/gtk/ipc_message.hpp"

namespace kestrine::gtk {
namespace {

// The expected value in these tests, with the same shape as make_nonce() gives: 32 lowercase hex
// digits.
constexpr const char* nonce = "0123456789abcdef0123456789abcdef";

// Builds the outer message. The call goes in as a string, JSON inside JSON, so its brackets do not
// count towards the depth of the envelope. A null nonce leaves the member out, whereas "" or 12345
// is sent as it stands.
std::string envelope(const Json& sent_nonce, const std::string& call) {
    Json outer{{"call", call}};
    if (!sent_nonce.is_null()) outer["nonce"] = sent_nonce;
    return outer.dump();
}

// A wrong nonce is not a parse error: the call still succeeds with nonce_matched false and the
// command name filled in, so a refusal can name the command.
TEST(PostedCall, ReadsTheCallAndWhetherTheNonceMatched) {
    struct Case {
        const char* what;
        Json sent_nonce;
        bool matched;
    };
    // The prefix case has 16 of the 32 digits, so a comparison that stops at the shorter text
    // would wrongly match. A number in place of text counts as a mismatch, not as a malformed
    // message.
    const Case cases[] = {
        {"the web view's nonce", nonce, true},
        {"no nonce", nullptr, false},
        {"another nonce", "fedcba9876543210fedcba9876543210", false},
        {"a prefix of the nonce", "0123456789abcdef", false},
        {"a nonce that is not text", 12345, false},
        {"an empty nonce", "", false},
    };
    for (const auto& c : cases) {
        auto posted = parse_posted_call(envelope(c.sent_nonce, R"({"cmd":"greet","args":{"name":"x"}})"), nonce);
        ASSERT_TRUE(posted) << c.what << ": " << posted.error();
        EXPECT_EQ(posted.value().nonce_matched, c.matched) << c.what;
        EXPECT_EQ(posted.value().name, "greet") << c.what;
        // A caller without the nonce is refused by name: its arguments are never built.
        EXPECT_EQ(posted.value().args, (c.matched ? Json{{"name", "x"}} : Json::object())) << c.what;
    }
}

// Gives valid JSON exactly depth levels deep: nested(2) is "[[]]".
std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// The depth has to be checked while the text is read. Once a tree of 100,000 levels exists, any
// recursive walk over it could exhaust the stack.
TEST(PostedCall, DeepNestingIsRefusedBeforeItIsBuilt) {
    const std::string deep_call = R"({"cmd":"greet","args":{"a":)" + nested(100000) + "}}";
    auto trusted = parse_posted_call(envelope(nonce, deep_call), nonce);
    ASSERT_FALSE(trusted);
    EXPECT_EQ(trusted.error(), "Malformed IPC call: JSON nested deeper than 512 levels");

    // Here args comes before cmd, so the reader must skip 400 arrays inside two objects, 402
    // levels in all, before it finds the name. That is under 512, so the name is returned and the
    // arguments are dropped.
    auto untrusted = parse_posted_call(envelope("guess", R"({"args":{"a":)" + nested(400) + R"(},"cmd":"greet"})"), nonce);
    ASSERT_TRUE(untrusted) << untrusted.error();
    EXPECT_EQ(untrusted.value().name, "greet");
    EXPECT_EQ(untrusted.value().args, Json::object());
    // Skipping the arguments does not lift the limit: without the right nonce, a call that is too
    // deep gets the same error.
    auto untrusted_deep = parse_posted_call(envelope("guess", deep_call), nonce);
    ASSERT_FALSE(untrusted_deep);
    EXPECT_EQ(untrusted_deep.error(), "Malformed IPC call: JSON nested deeper than 512 levels");

    // The envelope has its own, much smaller limit. The object is level 1 and the two arrays
    // around the nonce are levels 2 and 3, so it fails at 2. The error says "message" for the
    // envelope and "call" for the text inside it.
    auto nested_envelope = parse_posted_call(R"({"call":"{\"cmd\":\"greet\"}","nonce":[[")" + std::string(nonce) + R"("]]})", nonce);
    ASSERT_FALSE(nested_envelope);
    EXPECT_EQ(nested_envelope.error(), "Malformed IPC message: JSON nested deeper than 2 levels");
}

TEST(LimitedJson, ParsesUpToTheLimitAndNoFurther) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool parses;
    };
    // Each open array or object counts as one level and a plain value as none, so "7" passes at 0
    // and "[]" does not. The mixed text opens object, object, array, object: 4 levels, accepted at
    // 4 and refused at 3. The unclosed run of brackets must fail for its depth, not its syntax, so
    // reading stops at the limit instead of going on to the end.
    const Case cases[] = {
        {nested(512), 512, true},
        {nested(513), 512, false},
        {std::string(100000, '['), 512, false},
        {R"({"a":{"b":[1,{"c":2}]}})", 4, true},
        {R"({"a":{"b":[1,{"c":2}]}})", 3, false},
        {"7", 0, true},
        {"[]", 0, false},
    };
    for (const auto& c : cases) {
        auto parsed = parse_json(c.text, c.limit);
        EXPECT_EQ(parsed.ok(), c.parses) << c.text.substr(0, 40) << " at " << c.limit;
        // Within the limit the result must equal that of the plain parser: the limit may refuse
        // text but not change its value.
        if (parsed) EXPECT_EQ(parsed.value(), Json::parse(c.text));
        else EXPECT_EQ(parsed.error(), "JSON nested deeper than " + std::to_string(c.limit) + " levels");
    }
    // Called without a limit, so the default applies. The text breaks off after the colon, and the
    // parser's own message must come through.
    auto malformed = parse_json("{\"a\":");
    ASSERT_FALSE(malformed);
    EXPECT_NE(malformed.error().find("parse error"), std::string::npos) << malformed.error();
}

// A member that is missing, nested deeper or not text gives a successful empty result, so callers
// must treat "" as not found. Only a top level that is not an object is an error, as with the
// array at the end.
TEST(LimitedJson, ReadsOneTopLevelTextAndSkipsTheRest) {
    struct Case {
        const char* text;
        const char* found;
    };
    const Case cases[] = {
        {R"({"cmd":"top"})", "top"},
        {R"({"x":{"cmd":"inner"},"cmd":"top"})", "top"},
        {R"({"x":{"cmd":"inner"}})", ""},
        {R"({"cmd":["not text"]})", ""},
        {R"({"cmd":7})", ""},
    };
    for (const auto& c : cases) {
        auto read = read_top_level_text(c.text, "cmd");
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read.value(), c.found) << c.text;
    }
    EXPECT_FALSE(read_top_level_text(R"(["cmd","x"])", "cmd"));
}

// Both sides are empty and therefore equal, so a plain comparison would accept the caller. An
// empty expected nonce must be ruled out separately.
TEST(PostedCall, AnEmptyExpectedNonceNeverMatches) {
    auto posted = parse_posted_call(envelope("", R"({"cmd":"greet"})"), "");
    ASSERT_TRUE(posted);
    EXPECT_FALSE(posted.value().nonce_matched);
}

// Both forms end up as {}, so a command body can look up members without first testing for null.
TEST(PostedCall, MissingOrNullArgsAreAnEmptyObject) {
    for (const char* call : {R"({"cmd":"greet"})", R"({"cmd":"greet","args":null})"}) {
        auto posted = parse_posted_call(envelope(nonce, call), nonce);
        ASSERT_TRUE(posted) << call;
        EXPECT_EQ(posted.value().args, Json::object()) << call;
    }
}

TEST(PostedCall, RefusesWhatDoesNotParse) {
    struct Case {
        std::string text;
        const char* error_start;
    };
    // Errors in the envelope start with "Malformed IPC message", errors in the inner text with
    // "Malformed IPC call". A call given as an object instead of a string counts as no call. Only
    // the start is compared, because the parser's own wording may follow.
    const Case cases[] = {
        {"not json", "Malformed IPC message"},
        {"[1,2]", "Malformed IPC message"},
        {R"({"nonce":"x"})", "Malformed IPC message: no call"},
        {R"({"call":{"cmd":"greet"}})", "Malformed IPC message: no call"},
        {envelope(nonce, "{oops"), "Malformed IPC call"},
        {envelope(nonce, R"({"args":{}})"), "Malformed IPC call: no command name"},
        {envelope(nonce, R"({"cmd":""})"), "Malformed IPC call: no command name"},
        {envelope(nonce, R"({"cmd":7})"), "Malformed IPC call: no command name"},
        {envelope(nonce, R"({"cmd":"greet","args":[1]})"), "Malformed IPC call: args must be an object"},
    };
    for (const auto& c : cases) {
        auto posted = parse_posted_call(c.text, nonce);
        ASSERT_FALSE(posted) << c.text;
        EXPECT_TRUE(posted.error().starts_with(c.error_start)) << c.text << " -> " << posted.error();
    }
}

// In a batch the nonce is passed beside the calls, not inside an envelope. Text that is not an
// array fails as a whole, but a bad element fails only in its own entry, so its neighbours can
// still run.
TEST(PostedBatch, ReadsEachCallWithItsIdAndRefusesTheUnreadableOnesAlone) {
    auto single = parse_posted_batch(nonce, R"({"cmd":"greet"})", nonce);
    ASSERT_FALSE(single) << "a single call is not a batch";
    EXPECT_EQ(single.error(), "Malformed IPC message: calls must be an array");
    // Six elements: two good calls, one without an id, one without a command name, one whose args
    // is an array, and a bare number. All six keep their place in the result.
    auto batch = parse_posted_batch(nonce,
                                    R"([{"id":1,"cmd":"greet","args":{"name":"x"}},{"id":"two","cmd":"bye"},)"
                                    R"({"cmd":"no id"},{"id":4,"args":{}},{"id":5,"cmd":"x","args":[1]},7])",
                                    nonce);
    ASSERT_TRUE(batch);
    const auto& calls = batch.value().calls;
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].id, 1);
    ASSERT_TRUE(calls[0].call);
    EXPECT_EQ(calls[0].call.value().name, "greet");
    EXPECT_EQ(calls[0].call.value().args, (Json{{"name", "x"}}));
    EXPECT_EQ(calls[1].id, "two");
    EXPECT_EQ(calls[1].call.value().args, Json::object());
    // Entry i here belongs to calls[i + 2], after the two good ones. Ids 4 and 5 are kept so that
    // the error can be matched to its call; where no id could be read, as with the bare 7, it is
    // null.
    const std::vector<std::pair<Json, std::string>> refused{{nullptr, "Malformed IPC call: no id"},
                                                            {4, "Malformed IPC call: no command name"},
                                                            {5, "Malformed IPC call: args must be an object"},
                                                            {nullptr, "Malformed IPC call: no id"}};
    for (std::size_t i = 0; i < refused.size(); ++i) {
        EXPECT_EQ(calls[i + 2].id, refused[i].first) << i;
        ASSERT_FALSE(calls[i + 2].call) << i;
        EXPECT_EQ(calls[i + 2].call.error(), refused[i].second) << i;
    }
}

// A wrong or empty nonce still gives a successful result, but with no match and an empty list.
// Callers must check nonce_matched, since an empty list alone does not tell a refusal from an
// empty batch.
TEST(PostedBatch, NothingOfAStrangersBatchIsReadAndDeepCallsAreRefused) {
    for (std::string_view sent : {std::string_view("guess"), std::string_view()}) {
        auto stranger = parse_posted_batch(sent, R"([{"id":1,"cmd":"greet"}])", nonce);
        ASSERT_TRUE(stranger);
        EXPECT_FALSE(stranger.value().nonce_matched);
        EXPECT_TRUE(stranger.value().calls.empty());
    }

    // The batch array, the call object and args take three levels, so 509 more reach exactly 512
    // and still pass.
    auto at_limit = parse_posted_batch(nonce, R"([{"id":1,"cmd":"a","args":{"a":)" + nested(509) + "}}]", nonce);
    ASSERT_TRUE(at_limit) << at_limit.error();
    // Excess depth fails the whole batch, unlike the faults above that stay with one call, because
    // the array is parsed as one text.
    auto deep = parse_posted_batch(nonce, R"([{"id":1,"cmd":"a","args":{"a":)" + nested(100000) + "}}]", nonce);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "Malformed IPC call: JSON nested deeper than 512 levels");
    auto not_array = parse_posted_batch(nonce, R"({"id":1})", nonce);
    ASSERT_FALSE(not_array);
    EXPECT_EQ(not_array.error(), "Malformed IPC message: calls must be an array");
}

// The id comes back with the type it was sent with, number or text. The answers are parsed before
// comparing, so member order and spacing do not matter.
TEST(AnswerText, CarriesTheIdWithTheValueOrTheError) {
    EXPECT_EQ(Json::parse(answer_text(3, Result<Json>(Json{{"a", 1}}))),
              (Json{{"id", 3}, {"ok", true}, {"value", {{"a", 1}}}}));
    EXPECT_EQ(Json::parse(answer_text("x", Result<Json>(Error{"no"}))), (Json{{"id", "x"}, {"ok", false}, {"error", "no"}}));
}

// A null value is still written out, so a successful reply has a "value" member in either case.
// The quotes in the last error must survive the round trip through escaping.
TEST(ReplyText, CarriesTheValueOrTheError) {
    EXPECT_EQ(Json::parse(reply_text(Result<Json>(Json{{"a", 1}}))), (Json{{"ok", true}, {"value", {{"a", 1}}}}));
    EXPECT_EQ(Json::parse(reply_text(Result<Json>(Json(nullptr)))), (Json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(Json::parse(reply_text(Result<Json>(Error{"it \"broke\""}))),
              (Json{{"ok", false}, {"error", "it \"broke\""}}));
}

// The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and the text
// around it is kept, so the page still receives a reply it can parse.
TEST(ReplyText, InvalidUtf8DoesNotThrow) {
    std::string text = reply_text(Result<Json>(Json("bad \xFF byte")));
    EXPECT_EQ(Json::parse(text)["value"], "bad \xEF\xBF\xBD byte");
}

// 32 hex digits of 4 bits each make 128 bits. A repeated value would leave the set with fewer than
// 64 entries.
TEST(Nonce, Is128BitsOfHexAndNewEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto made = make_nonce();
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(made.value().size(), 32u);
        EXPECT_EQ(made.value().find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(made.value());
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(BootstrapSource, BindsTheConfigurationAsJsonInABlock) {
    // A label that tries to end the string and run script stays one JSON string.
    std::string label = "x\"};alert(1);//\n</script>";
    std::string source = bootstrap_source(label, nonce);
    // The expected line is built with dump(), which escapes the quote and the line break in the
    // label, so the configuration stays on one line.
    std::string config_line = "const __kestrineIpcConfig = " + Json{{"label", label}, {"nonce", nonce}}.dump() + ";";
    // The opening brace must come before the const and the closing one at the very end. A const at
    // the top level of a script is visible to later scripts on the page; inside the block, the
    // nonce is not.
    EXPECT_TRUE(source.starts_with("{\n" + config_line + "\n")) << source.substr(0, 120);
    EXPECT_NE(source.find("__KESTRINE_IPC__"), std::string::npos);
    EXPECT_TRUE(source.ends_with("\n}\n"));
}

TEST(OwnPageUri, OnlyTheApplicationScheme) {
    EXPECT_TRUE(is_own_page_uri("kestrine://localhost/index.html"));
    EXPECT_TRUE(is_own_page_uri("kestrine://localhost/preview.html?file=a"));
    for (const char* uri : {"https://kestrine.example/", "http://localhost/index.html", "about:blank",
                            "file:///index.html", "kestrine:/index.html", "data:text/html,kestrine://"})
        EXPECT_FALSE(is_own_page_uri(uri)) << uri;
}

TEST(ExtensionPattern, MatchesEitherCase) {
    struct Case {
        const char* extension;
        const char* pattern;
    };
    // GTK matches patterns by case, so each letter becomes a bracket pair, while digits and inner
    // dots stay as they are. A leading dot is dropped, so ".PDF" does not give two dots, and "*"
    // alone stays a wildcard. A "[" would open a set, so it is wrapped as "[[]", which matches the
    // character itself.
    const Case cases[] = {
        {"png", "*.[pP][nN][gG]"}, {".PDF", "*.[pP][dD][fF]"}, {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
        {"mp4", "*.[mM][pP]4"},    {"*", "*"},                 {"a[b", "*.[aA][[][bB]"},
    };
    for (const auto& c : cases) EXPECT_EQ(extension_pattern(c.extension), c.pattern) << c.extension;
}

}  // namespace
}  // namespace kestrine::gtk
