/*
 * Checks how a request path becomes a page: possible keys are looked up in a table of
 * brotli-compressed records, and the main page answers when none of them fits. The tests before
 * the EmbeddedPages ones fill small tables of their own and compare the key, type or bytes of the
 * response. The EmbeddedPages tests read the table built into the program, so they depend on what
 * the page build put there.
 */
#include <gtest/gtest.h>

#include "app/embedded_pages.hpp"
#include "platform/page_service.hpp"
#include "support/page_fixture.hpp"

using namespace kestrine;

namespace {

class PageServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "/docs" is a folder with an index page and "/agent-icons/tabler" one without, so the
        // table can show both outcomes of asking for a folder.
        pages.add("/index.html", "<!doctype html><title>main</title>")
            .add("/canvas.html", "<!doctype html><title>canvas</title>")
            .add("/assets/main-AbC123.js", "export const main = 1;")
            .add("/logos/claude.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>")
            .add("/icon.png", std::string("\x89PNG\r\n\x1a\n", 8))
            .add("/agent-icons/tabler/LICENSE.txt", "MIT")
            .add("/docs/index.html", "<!doctype html><title>docs</title>");
    }
    std::string serve(std::string_view path) {
        auto response = serve_page(pages.table(), path);
        return response ? response->key : "<none>";
    }
    test_support::PageFixture pages;
};

TEST_F(PageServiceTest, LookupOrderAndFallback) {
    struct Case {
        const char* request;
        const char* served;
    };
    // "/canvas" is no key, but "/canvas.html" is; "/docs/" ends at "/docs/index.html". The last
    // row decodes to "/../../etc/passwd", which is no key of the table, so it gets the main page
    // like any unknown path. An escape cut short, as in "/%", ends there too and is no error.
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/canvas", "/canvas.html"},
        {"/canvas.html", "/canvas.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/assets/main-AbC123.js", "/assets/main-AbC123.js"},
        {"/assets/main-AbC123.js/", "/assets/main-AbC123.js"},
        {"/Canvas.html", "/index.html"},             // keys are case-sensitive
        {"/agent-icons/tabler/", "/index.html"},
        {"/logos/nothing-here.svg", "/index.html"},
        {"/logos/claude%2Esvg", "/logos/claude.svg"},  // escapes decoded before the lookup
        {"/logos/claude%2esvg", "/logos/claude.svg"},
        {"/%ff%fe", "/index.html"},                   // invalid UTF-8 is replaced, not fatal
        {"/%", "/index.html"},
        {"/..%2F..%2Fetc%2Fpasswd", "/index.html"},
    };
    for (const auto& c : cases) EXPECT_EQ(serve(c.request), c.served) << "request " << c.request;
}

TEST_F(PageServiceTest, ContentTypes) {
    struct Case {
        const char* request;
        const char* type;
    };
    // The type belongs to the record served and not to the text of the request: "/" has no
    // extension, yet it is answered from "/index.html" and so is HTML.
    const Case cases[] = {
        {"/", "text/html; charset=utf-8"},
        {"/assets/main-AbC123.js", "text/javascript; charset=utf-8"},
        {"/logos/claude.svg", "image/svg+xml"},
        {"/icon.png", "image/png"},
        {"/agent-icons/tabler/LICENSE.txt", "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        auto response = serve_page(pages.table(), c.request);
        ASSERT_TRUE(response) << c.request;
        EXPECT_EQ(response->content_type, c.type) << c.request;
    }
}

TEST_F(PageServiceTest, ServesTheDecompressedBytes) {
    // The fixture stores pages compressed, so a body equal to the text given to `add` shows that
    // it was unpacked on the way.
    auto response = serve_page(pages.table(), "/canvas");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "<!doctype html><title>canvas</title>");
}

TEST(PageServiceCorruption, CorruptRecordIsSkippedToTheNextCandidate) {
    test_support::PageFixture pages;
    // `add_raw` stores the bytes as they are. One record is no brotli stream, the other a complete
    // stream with bytes left over, and both count as corrupt.
    pages.add("/index.html", "<!doctype html>main")
        .add_raw("/canvas.html", "not a brotli stream at all")
        .add_raw("/broken.html", test_support::brotli_compress("whole") + "trailing junk");
    // "/canvas.html" exists but cannot be unpacked, so the search goes on and ends at the main
    // page instead of failing.
    auto canvas = serve_page(pages.table(), "/canvas");
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->key, "/index.html");
    EXPECT_EQ(canvas->body, "<!doctype html>main");
    EXPECT_FALSE(pages.table().lookup("/broken.html"));
}

TEST(PageServiceCorruption, NothingOnlyWhenTheMainPageIsMissing) {
    test_support::PageFixture pages;
    pages.add("/canvas.html", "c");
    // An unknown path needs the main page to fall back on; a direct hit such as "/canvas" does
    // not.
    EXPECT_FALSE(serve_page(pages.table(), "/elsewhere"));
    EXPECT_TRUE(serve_page(pages.table(), "/canvas"));
}

TEST(EmbeddedPages, HoldsTheFourPagesAndADigestPerScript) {
    const auto& table = embedded_pages();
    for (const char* page : {"/index.html", "/canvas.html", "/preview.html", "/feedback.html"})
        EXPECT_TRUE(table.lookup(page)) << page;
    std::size_t scripts = 0;
    // Adds a bool: 1 for a key that ends in ".js", otherwise 0.
    for (const auto& record : table.records()) scripts += record.key.ends_with(".js");
    EXPECT_EQ(table.script_digests().size(), scripts);
    for (auto digest : table.script_digests()) {
        // `'sha256-` has 8 characters, the base64 of a 32-byte hash 44 with one `=` at its end,
        // and the closing quote 1, which makes 53. This is the form of a hash source in a
        // Content-Security-Policy.
        EXPECT_EQ(digest.size(), 53u);
        EXPECT_TRUE(digest.starts_with("'sha256-") && digest.ends_with("='"));
    }
}

TEST(EmbeddedPages, HoldsTheLogosAndTheHashedIconThatThePagesShow) {
    const auto& table = embedded_pages();
    for (const char* name : {"agy", "chrome", "claude", "cursor", "excel", "feishu", "openai", "powerpoint", "weixin",
                             "word"}) {
        auto svg = table.lookup(std::string("/logos/") + name + ".svg");
        ASSERT_TRUE(svg) << name;
        EXPECT_TRUE(std::string(*svg).starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\"")) << name;
    }
    // Not the same names as for the SVG files: "chrome" and "openai" are absent and "codex" is
    // added, so the lists cannot be merged.
    for (const char* name : {"agy", "claude", "codex", "cursor", "excel", "feishu", "powerpoint", "weixin", "word"}) {
        auto png = table.lookup(std::string("/logos/") + name + ".png");
        ASSERT_TRUE(png) << name;
        EXPECT_TRUE(std::string(*png).starts_with("\x89PNG\r\n")) << name;
    }
    // The part of the name between "/assets/icon-" and ".png" comes from the build, so the key is
    // searched for instead of written out. If several fit, the last one counts.
    std::string icon;
    for (const auto& record : table.records())
        if (record.key.starts_with("/assets/icon-") && record.key.ends_with(".png")) icon = std::string(record.key);
    ASSERT_FALSE(icon.empty()) << "no hashed application icon";
    auto index = table.lookup("/index.html");
    ASSERT_TRUE(index);
    // The start-up logo and the title bar show it.
    std::string page(*index);
    // The attributes must stand in just this order and spacing, so a change to the markup alone
    // also fails the test.
    EXPECT_NE(page.find("id=\"app-loading-logo\" class=\"app-loading-logo\" src=\"" + icon + "\""), std::string::npos);
    EXPECT_NE(page.find("class=\"title-bar-icon\" src=\"" + icon + "\""), std::string::npos);
}

}  // namespace
