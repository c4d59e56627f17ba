// The main frame stays on the application's pages: a navigation elsewhere is
// stopped and a web link goes to the system browser (xdg-open, here a stand-in
// on PATH that records its argument). Frames may navigate where they like.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gtk/gtk_test_app.hpp"

namespace kestrine {
namespace {

// PORT is a loopback port that is bound but never listened on: every load there is refused at once.
constexpr const char* index_html = R"(<!doctype html><html><body><script src="/prelude.js"></script>
<iframe id="frame"></iframe>
<script>
(async () => {
  document.getElementById("frame").src = "http://127.0.0.1:PORT/in-a-frame";
  window.location.href = "http://127.0.0.1:PORT/away";
  await new Promise((later) => setTimeout(later, 500));
  await call("report", { href: window.location.href });
})();
</script></body></html>)";

// Holds a loopback port without listening on it.
class RefusingPort {
public:
    RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

std::string with_port(std::string text, int port) {
    for (std::size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, std::to_string(port));
    return text;
}

std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

class GtkNavigation : public gtk_test::DisplayTest {
protected:
    void SetUp() override {
        gtk_test::DisplayTest::SetUp();
        if (IsSkipped()) return;
        bin_ = data_home_ / "bin";
        std::filesystem::create_directories(bin_);
        std::ofstream opener(bin_ / "xdg-open");
        opener << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" << (data_home_ / "opened").string() << "\"\n";
        opener.close();
        std::filesystem::permissions(bin_ / "xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
    }
    void TearDown() override {
        if (!bin_.empty()) setenv("PATH", saved_path_.c_str(), 1);
        gtk_test::DisplayTest::TearDown();
    }

    // The stand-in runs on its own: wait (bounded) until it has written `count` lines.
    std::vector<std::string> opened(std::size_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto lines = lines_of(data_home_ / "opened");
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            lines = lines_of(data_home_ / "opened");
        }
        return lines;
    }

    std::filesystem::path bin_;
    std::string saved_path_;
};

TEST_F(GtkNavigation, TheMainFrameStaysAndWebLinksGoToTheBrowser) {
    RefusingPort port;
    const gtk_test::TestPages pages{{"/index.html", with_port(index_html, port.port())},
                                    {"/prelude.js", std::string(gtk_test::page_prelude)}};
    Json report;
    bool trusted = false;
    AppHooks hooks;
    hooks.commands = [&](Application& app, CommandCall& call) {
        report = call.args;
        trusted = call.origin.trusted();
        call.reply.resolve(nullptr);
        app.request_exit(0);
        return true;
    };
    auto outcome = run(gtk_test::context_for(pages), std::move(hooks));
    ASSERT_FALSE(outcome.timed_out) << "the page was replaced or never reported";
    EXPECT_EQ(report["href"], "kestrine://localhost/index.html");
    EXPECT_TRUE(trusted);
    EXPECT_EQ(opened(1), std::vector<std::string>{"http://127.0.0.1:" + std::to_string(port.port()) + "/away"});
}

}  // namespace
}  // namespace kestrine
