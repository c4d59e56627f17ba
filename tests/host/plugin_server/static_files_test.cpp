/*
 * Serves a small plug-in folder over plain HTTP and checks status, body and headers for ordinary,
 * redirected, missing and out-of-root paths. SetUp writes the files and links first and then
 * starts the server. Most checks go through http_request, which opens a connection per request and
 * asks for it to be closed; the keep-alive test therefore drives a socket of its own.
 */
#include <gtest/gtest.h>

#include "relay_client.hpp"
#include "server_fixture.hpp"

using namespace kestrine;
using namespace kestrine::test_support;
namespace fs = std::filesystem;

namespace {

class StaticFilesTest : public ServerTest {
protected:
    void SetUp() override {
        write_file(root() / "notes.txt", "notes");
        write_file(root() / "word" / "index.html", "<p>word index</p>");
        write_file(root() / "word" / "taskpane.html", "<p>task pane</p>");
        // Six bytes with a zero among them, hence the explicit length; the test below compares
        // them in full.
        write_file(root() / "word" / "assets" / "icon.png", std::string("\x89PNG\0\x01", 6));
        write_file(root() / "a b.html", "spaced");
        write_file(outside.path() / "secret.txt", "secret");
        // Two links lead out of the root, one to a folder and one to a file, and must give 404.
        // The third stays inside and must work, so what counts is where a link ends, not that it
        // is a link.
        fs::create_directory_symlink(outside.path(), root() / "escape");
        fs::create_symlink(outside.path() / "secret.txt", root() / "link.txt");
        fs::create_symlink(root() / "notes.txt", root() / "inner.txt");
        port = serve_http();
    }

    TempDir outside;
    std::uint16_t port = 0;
};

// Applies to error and redirect answers as well as to files; the target only labels failures.
void expect_common_headers(const HttpResponse& response, const std::string& target) {
    SCOPED_TRACE(target);
    EXPECT_EQ(response[http::field::cache_control], "no-cache, no-store, must-revalidate");
    EXPECT_EQ(response[http::field::pragma], "no-cache");
    EXPECT_EQ(response[http::field::expires], "0");
    EXPECT_EQ(response[http::field::access_control_allow_origin], "*");
}

TEST_F(StaticFilesTest, PathsResolveInsideTheRootOnly) {
    struct Case {
        std::string target;
        int status;
        std::string body;  // for 200; the Location for 307
        std::string content_type;
    };
    // Targets go out exactly as written, with no client tidying them up. An encoded space is
    // decoded, but an encoded slash, backslash or zero byte gives 404. "/word/../notes.txt" would
    // land inside the root and is still refused, so ".." itself is rejected. The query after "?"
    // plays no part in finding the file, and a folder without its final slash is redirected to the
    // one with it.
    const Case cases[] = {
        {"/notes.txt", 200, "notes", "text/plain; charset=utf-8"},
        {"/word/", 200, "<p>word index</p>", "text/html; charset=utf-8"},
        {"/word", 307, "/word/", ""},
        {"/word/taskpane.html?host=Word", 200, "<p>task pane</p>", "text/html; charset=utf-8"},
        {"/word/assets/icon.png", 200, std::string("\x89PNG\0\x01", 6), "image/png"},
        {"/a%20b.html", 200, "spaced", "text/html; charset=utf-8"},
        {"/inner.txt", 200, "notes", "text/plain; charset=utf-8"},
        {"/", 404, "", ""},
        {"/missing.txt", 404, "", ""},
        {"/../secret.txt", 404, "", ""},
        {"/word/../../secret.txt", 404, "", ""},
        {"/word/../notes.txt", 404, "", ""},
        {"/%2e%2e/secret.txt", 404, "", ""},
        {"/word%2f..%2f..%2fsecret.txt", 404, "", ""},
        {"/word%2Ftaskpane.html", 404, "", ""},
        {"/word%5Ctaskpane.html", 404, "", ""},
        {"/notes.txt%00.html", 404, "", ""},
        {"/escape/secret.txt", 404, "", ""},
        {"/link.txt", 404, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        HttpResponse response = http_request(port, c.target);
        EXPECT_EQ(response.result_int(), c.status);
        if (c.status == 200) {
            EXPECT_EQ(response.body(), c.body);
            EXPECT_EQ(response[http::field::content_type], c.content_type);
        }
        if (c.status == 307) {
            EXPECT_EQ(response[http::field::location], c.body);
        }
        // Catches the outside file's content under whatever status, and also an error body that
        // repeats a requested name such as "/link.txt" resolved to its target.
        EXPECT_EQ(response.body().find("secret"), std::string::npos);
        expect_common_headers(response, c.target);
    }
}

TEST_F(StaticFilesTest, HeadOptionsAndOtherMethods) {
    HttpResponse head = http_request(port, "/notes.txt", http::verb::head);
    EXPECT_EQ(head.result_int(), 200);
    // HEAD reports the length the GET body would have: "notes" is 5 bytes. The client is told to
    // expect no body, or it would wait for those bytes.
    EXPECT_EQ(head[http::field::content_length], "5");
    EXPECT_TRUE(head.body().empty());
    expect_common_headers(head, "HEAD");

    HttpResponse preflight = http_request(port, "/notes.txt", http::verb::options, "https://example.org");
    EXPECT_EQ(preflight.result_int(), 200);
    EXPECT_EQ(preflight[http::field::access_control_allow_methods], "*");
    EXPECT_EQ(preflight[http::field::access_control_allow_headers], "*");
    expect_common_headers(preflight, "OPTIONS");

    HttpResponse post = http_request(port, "/notes.txt", http::verb::post);
    EXPECT_EQ(post.result_int(), 405);
    expect_common_headers(post, "POST");
}

TEST_F(StaticFilesTest, KeepAliveServesSeveralRequestsOnOneConnection) {
    net::io_context io;
    tcp::socket socket = connect_loopback(io, port);
    beast::flat_buffer buffer;
    // The 404 stands in the middle on purpose: an error answer must leave the connection usable
    // for the request after it.
    for (const char* target : {"/notes.txt", "/missing.txt", "/word/"}) {
        // Version 11 is HTTP/1.1, where a connection stays open unless one side says otherwise, so
        // no header asks for it.
        http::request<http::empty_body> request{http::verb::get, target, 11};
        request.set(http::field::host, "127.0.0.1");
        http::write(socket, request);
        HttpResponse response;
        http::read(socket, buffer, response);
        EXPECT_TRUE(response.keep_alive()) << target;
    }
}

}  // namespace
