// Files dragged from another X client onto the main web view reach the page
// as "webview:drag-drop" events with absolute paths; an outside drag without
// local files is refused; drags that start in the page stay with WebKit's own
// drag and drop. The other client is the xdnd_source helper, on a display of the
// test's own, since a pointer drag must not land in another test's window.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "gtk/gtk_test_app.hpp"
#include "platform/gtk/file_drop_target.hpp"
#include "platform/gtk/gtk_window.hpp"

#include <gdk/gdkx.h>  // last: Xlib's macros must not meet the headers above

// Checks the parsing of dropped URI lists and the event payload directly, then drags real files
// between two X clients. The fixture starts a private X server and points DISPLAY at it before GTK
// opens a display. When the page says it is ready, a chain of helper processes performs the drags
// one at a time, each started from the exit watch of the one before. After the last, the chain
// emits "finish", the page answers with the native events and DOM drops it saw, and the test
// compares both lists with the expected ones.
extern char** environ;

namespace kestrine {
namespace {

TEST(UriList, KeepsLocalFilesAsAbsolutePaths) {
    struct Case {
        const char* what;
        const char* list;
        std::vector<std::string> paths;
    };
    // Each entry is judged by itself, so a rejected line does not lose its neighbours. Escapes are
    // decoded before the UTF-8 check: %C3%A9 becomes the two bytes of é and is kept, while %FF can
    // never occur in UTF-8 and drops its line.
    const Case cases[] = {
        {"escaped space and UTF-8", "file:///tmp/a%20b/r%C3%A9sum%C3%A9.md\r\n", {"/tmp/a b/résumé.md"}},
        {"two files in order, the last line without CR LF", "file:///b\r\nfile:///a", {"/b", "/a"}},
        {"localhost is this host", "file://localhost/etc/hosts\r\n", {"/etc/hosts"}},
        {"comments and web links are left out", "# a comment\r\nhttp://example.com/x\r\nfile:///kept\r\n",
         {"/kept"}},
        {"another host's file is left out", "file://elsewhere.example/share/x\r\n", {}},
        {"a path that is not UTF-8 is left out", "file:///bad%FFname\r\nfile:///good\r\n", {"/good"}},
        {"a relative reference is left out", "some/file\r\n", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(gtk::paths_from_uri_list(c.list), c.paths) << c.what;
}

TEST(FileDropPayload, CarriesPathsOnlyWithEnterAndDrop) {
    EXPECT_EQ(file_drop_payload({FileDropStep::Drop, {"/a b"}, 3, 4.5}),
              (Json{{"type", "drop"}, {"paths", {"/a b"}}, {"position", {{"x", 3}, {"y", 4.5}}}}));
    // The step is given a path on purpose: the expected object has no "paths" key at all, not an
    // empty list.
    EXPECT_EQ(file_drop_payload({FileDropStep::Over, {"/ignored"}, 1, 2}),
              (Json{{"type", "over"}, {"position", {{"x", 1}, {"y", 2}}}}));
}

// Native drop steps and DOM drops as the page saw them, reported on "finish".
constexpr const char* index_html = R"(<!doctype html><html><body style="margin:0">
<div id="source" draggable="true"
     style="position:absolute;left:20px;top:20px;width:150px;height:80px;background:#c33">drag me</div>
<div id="target" style="position:absolute;left:300px;top:20px;width:300px;height:200px;background:#33c">here</div>
<script src="/prelude.js"></script><script>
const native = [];
const dom = [];
window.__KESTRINE_DELIVER__ = (text) => delivered(text).forEach((message) => {
  if (message.event === "webview:drag-drop") native.push(message.payload);
  else if (message.event === "finish") call("report", { native, dom });
});
document.getElementById("source").addEventListener("dragstart", (event) => {
  event.dataTransfer.setData("text/plain", "from the page");
});
const target = document.getElementById("target");
target.addEventListener("dragover", (event) => event.preventDefault());
target.addEventListener("drop", (event) => {
  event.preventDefault();
  dom.push({ text: event.dataTransfer.getData("text/plain"), uris: event.dataTransfer.getData("text/uri-list") });
});
(async () => {
  await call("event.listen", { event: "webview:drag-drop" });
  await call("event.listen", { event: "finish" });
  await call("ready", {});
})();
</script></body></html>)";

// A display of the test's own; DISPLAY names it while the test runs.
class PrivateDisplay {
public:
    // Starts Xvfb and returns once it has announced its display number, which it does when it is
    // ready for clients. On false, DISPLAY is unchanged.
    bool start() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 3 in the child is the pipe's write end, matching "-displayfd 3" below. The
        // copy made by dup2 survives the exec, while the two original descriptors close on it.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        // Its notes on display numbers already taken are not the test's.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr};
        int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end closed, the server's death ends the pipe, and the read below
        // returns 0 at once instead of waiting out the poll.
        close(fds[1]);
        if (spawned != 0) {
            // The destructor signals only a positive pid, and this keeps it from acting on a
            // process that never started.
            pid_ = -1;
            close(fds[0]);
            return false;
        }
        // Collects the digits up to the newline: "99\n" gives the name ":99". The 20 s limit
        // applies to each byte, not to the whole number.
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        char c;
        while (poll(&readable, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        // The child may still be running here; pid_ stays set, so the destructor ends it.
        if (number.empty()) return false;
        const char* old = std::getenv("DISPLAY");
        saved_ = old ? old : "";
        name_ = ":" + number;
        setenv("DISPLAY", name_.c_str(), 1);
        return true;
    }
    ~PrivateDisplay() {
        if (!saved_.empty()) setenv("DISPLAY", saved_.c_str(), 1);
        // The guard matters: kill with pid -1 would signal every process the user may signal.
        // Waiting afterwards reaps the server, so no zombie is left.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string saved_;
};

struct Seen {
    // One entry for each run in order: the helper's exit status, or -1 if it could not start or
    // did not exit normally.
    std::vector<int> helper_codes;
    Json native;
    Json dom;
};

// Runs the helper runs one after another from the UI thread, then asks the page for its report.
class HelperChain {
public:
    // Keeps references to app and seen, and later hands its own address to GLib, so it must
    // neither move nor be destroyed while a helper runs.
    HelperChain(Application& app, Seen& seen, std::vector<std::vector<std::string>> runs)
        : app_(app), seen_(seen), runs_(std::move(runs)) {}

    // Starts one helper and returns; the child watch calls this again when that helper ends, so
    // runs never overlap and the UI thread stays free to handle the drag.
    void start_next() {
        if (next_ == runs_.size()) {
            app_.emit_to("main", "finish", nullptr);
            return;
        }
        // The pointers lead into the strings of runs_, which must stay unchanged until the spawn
        // call returns. The null marks the end of the arguments.
        std::vector<char*> argv;
        for (auto& argument : runs_[next_]) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // Advanced before the spawn, so that both the failure path and the watch go on to the
        // following run.
        ++next_;
        GPid pid = 0;
        GError* error = nullptr;
        // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the child itself, and the watch below
        // could not obtain its exit status.
        if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                           &error)) {
            ADD_FAILURE() << "cannot start the helper: " << error->message;
            g_error_free(error);
            // A failed start still takes its place in the list and the chain goes on, so the page
            // is asked for its report and the test does not hang.
            seen_.helper_codes.push_back(-1);
            return start_next();
        }
        g_child_watch_add(
            pid,
            [](GPid child, int status, void* self) {
                auto* chain = static_cast<HelperChain*>(self);
                chain->seen_.helper_codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
                g_spawn_close_pid(child);
                chain->start_next();
            },
            this);
    }

private:
    Application& app_;
    Seen& seen_;
    std::vector<std::vector<std::string>> runs_;
    // Index of the run to start next; equal to the size of runs_ once all have been started.
    std::size_t next_ = 0;
};

// Takes an absolute path and percent-escapes it, so "a report.txt" ends as "a%20report.txt". GLib
// allocates the result, hence the copy and g_free.
std::string uri_of(const std::filesystem::path& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri;
    g_free(uri);
    return text;
}

// The X window id exists only once the widget is realized, so this is called after the page has
// reported "ready". It also relies on GDK running on X11.
gulong x_window_of(Application& app) {
    auto* window = dynamic_cast<gtk::GtkAppWindow*>(app.window("main"));
    return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window->gtk_window())));
}

class GtkFileDrop : public gtk_test::DisplayTest {
protected:
    void SetUp() override {
        // GTK keeps the display it opened first: this test needs a process of its own.
        if (gdk_display_get_default()) GTEST_SKIP() << "GTK already has a display in this process";
        // Must come before the base class's set-up, so that DISPLAY already names the private
        // server.
        ASSERT_TRUE(display_.start()) << "cannot start Xvfb";
        gtk_test::DisplayTest::SetUp();
    }

    PrivateDisplay display_;
};

TEST_F(GtkFileDrop, OutsideFilesReachThePageWithPathsAndPageDragsStayWithWebKit) {
    // The space in the folder and the é in one file name make the URIs carry escapes that have to
    // be decoded on the way to the page.
    const auto folder = data_home_ / "drop files";
    std::filesystem::create_directories(folder);
    const auto spaced = folder / "a report.txt";
    const auto accented = folder / "résumé.md";
    std::ofstream(spaced) << "one";
    std::ofstream(accented) << "two";

    const gtk_test::TestPages pages{{"/index.html", index_html},
                                    {"/prelude.js", std::string(gtk_test::page_prelude)}};
    AppContext context = gtk_test::context_for(pages);
    // The page registers for its two events through event.listen before it calls "ready", so it
    // needs this grant.
    context.authority = CommandAuthority({{"event.listen", {Grant{true, {"*"}}}}});
    const std::string helper = KESTRINE_BINARY_DIR "/xdnd_source";

    Seen seen;
    // Owned outside the hook because the helper watches use the chain long after the "ready" call
    // has returned.
    std::unique_ptr<HelperChain> chain;
    AppHooks hooks;
    hooks.commands = [&](Application& app, CommandCall& call) {
        if (call.name == "ready") {
            std::string window = std::to_string(x_window_of(app));
            // Points 350,60 and 360,70 lie inside the page's target, which spans 300 to 600 across
            // and 20 to 220 down. The last run presses at 90,60 inside the source and ends at
            // 450,120, again on the target. An outside drop that leaked into WebKit would
            // therefore show up in the DOM list.
            chain = std::make_unique<HelperChain>(
                app, seen,
                std::vector<std::vector<std::string>>{
                    {helper, "drop", window, "350", "60", "360", "70", uri_of(spaced), uri_of(accented)},
                    {helper, "leave", window, "350", "60", "360", "70", uri_of(accented)},
                    {helper, "drop", window, "350", "60", "360", "70", "http://127.0.0.1:9/page"},
                    {helper, "press", window, "90", "60", "450", "120"},
                });
            chain->start_next();
        } else if (call.name == "report") {
            seen.native = call.args["native"];
            seen.dom = call.args["dom"];
            app.request_exit(0);
        } else {
            // Leaves commands such as event.listen to be handled elsewhere.
            return false;
        }
        call.reply.resolve(nullptr);
        return true;
    };
    auto outcome = run(context, std::move(hooks));
    ASSERT_FALSE(outcome.timed_out) << "the page never reported";

    // The third run offers only a web link, and the helper ends with 2 for it.
    EXPECT_EQ(seen.helper_codes, (std::vector<int>{0, 0, 2, 0})) << "files accepted and finished, a web link refused";
    const Json both = {spaced.string(), accented.string()};
    const Json one = {accented.string()};
    auto at = [](int x, int y) { return Json{{"x", x}, {"y", y}}; };
    // Only the first two runs add native events. The refused link and the page's own drag add
    // none, and "leave" repeats the last position, 360,70, without paths.
    const Json expected = {
        {{"type", "enter"}, {"paths", both}, {"position", at(350, 60)}},
        {{"type", "over"}, {"position", at(360, 70)}},
        {{"type", "drop"}, {"paths", both}, {"position", at(360, 70)}},
        {{"type", "enter"}, {"paths", one}, {"position", at(350, 60)}},
        {{"type", "over"}, {"position", at(360, 70)}},
        {{"type", "leave"}, {"position", at(360, 70)}},
    };
    EXPECT_EQ(seen.native, expected) << seen.native.dump(1);
    const Json page_drop = {{"text", "from the page"}, {"uris", ""}};
    EXPECT_EQ(seen.dom, Json::array({page_drop})) << "only the drag inside the page reaches the page's DOM";
}

}  // namespace
}  // namespace kestrine
