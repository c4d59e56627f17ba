// The update commands against a local HTTPS server with a test CA: manifest
// checks, the signed feed, and installs that either swap in or change nothing.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <map>

#include "core/app_config.hpp"
#include "core/dispatcher.hpp"
#include "commands/updater/install.hpp"
#include "commands/updater/updater_commands.hpp"
#include "platform/headless/headless_app.hpp"
#include "support/page_fixture.hpp"
#include "update_server.hpp"

using namespace kestrine;
using namespace kestrine::test_support;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// install() passes this number with the command, and events() picks out the messages that carry
// it.
constexpr long long channel_id = 7;

// `extra` is pasted in as raw text and has to bring its own leading comma. This allows documents
// that a Json object could not hold: manifest("1.8.0", R"(,"version":"1.9.0")") gives the version
// twice.
std::string manifest(const std::string& version, const std::string& extra = "") {
    return R"({"brandId":"kestrine","version":")" + version + "\"" + extra + "}";
}

std::string signed_feed(const std::string& version, const std::string& url, const std::string& signature,
                        Json size = nullptr) {
    Json entry{{"url", url}, {"signature", signature}};
    // A null size leaves the member out; other values are written as they are, including ones of
    // the wrong type.
    if (!size.is_null()) entry["size"] = size;
    return Json{{"version", version}, {"platforms", {{"linux-x86_64", entry}}}}.dump();
}

// Every entry below `root`: type, permission bits and content or link target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Keyed by relative path, so two snapshots compare equal whatever order the folder was walked
    // in.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        auto name = fs::relative(entry.path(), root).string();
        // symlink_status() describes a link itself and also works when its target does not exist.
        auto perms = std::to_string(static_cast<int>(fs::symlink_status(entry.path()).permissions()));
        if (entry.is_symlink()) entries[name] = "link " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory()) entries[name] = "dir " + perms;
        else entries[name] = "file " + perms + " " + read_file(entry.path());
    }
    return entries;
}

// A gzip tar of a folder made by `fill`.
std::string archive_of(const std::function<void(const fs::path&)>& fill) {
    TempDir work;
    auto content = work.path() / "content";
    fs::create_directories(content);
    fill(content);
    // Packed from inside the folder, so the entries start at "./": app.sh lies at the top of the
    // archive and not below "content".
    run_or_fail("tar -C " + content.string() + " -czf " + (work.path() / "a.tar.gz").string() + " .");
    // The bytes are read into the result before `work` is destroyed and its folder goes.
    return read_file(work.path() / "a.tar.gz");
}

void write_script(const fs::path& file, const std::string& says) {
    write_file(file, "#!/bin/sh\necho " + says + "\n");
    ::chmod(file.c_str(), 0755);
}

// What the main window's page is sent; readable after the UI loop has ended for a relaunch.
class RecordingPage : public PageSink {
public:
    bool deliver(const Json& message) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
        return true;
    }
    // Returns a copy, so a test can walk the messages while more are being delivered.
    std::vector<Json> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::vector<Json> messages_;
};

// Runs a headless application on a small installation in a temporary folder, with the HTTPS server
// as its only source of updates. Tests call start() first; offer() then publishes and prepares an
// update, and install() begins installing it. Because the marker file and the trust in the test CA
// are arguments of start(), a test can leave either out.
class UpdaterTest : public ::testing::Test {
protected:
    void start(bool trust_test_ca = true, bool installed = true) {
        pages.add("/index.html", "<!doctype html><title>main</title>");
        context.pages = &pages.table();
        context.package.version = "1.7.2";
        context.config.windows = {WindowOptions{.label = "main"}};
        // A fresh pair whose secret half is dropped at once. The key that matches the signatures
        // goes into AppConfig below, so an install can verify only if that one is used.
        context.config.updater.public_key = MinisignKey().public_key_setting();  // not the signing key
        AppHooks hooks;
        hooks.commands = [table = std::make_shared<CommandTable>(updater_commands())](Application& a, CommandCall& c) {
            return table->dispatch(a, c);
        };
        fs::create_directories(install_dir());
        // The empty marker file is what makes the folder count as an installation; without it
        // installs are refused.
        if (installed) write_file(install_dir() / ".kestrine-installation", "");
        write_script(install_dir() / "app.sh", "old");
        write_file(install_dir() / "resources" / "data.txt", "old data");
        write_file(install_dir() / "kestrine.yaml", "remote:\n  port: 9000\n");
        // The data folder lies outside the installation, so a download does not show up in
        // snapshots of the installed files.
        app = std::make_unique<headless::HeadlessApp>(context, std::move(hooks),
                                                      AppPaths{install_dir(), {}, root.path() / "data"});
        // Short limits keep the failing cases quick: the server's stalls of 4000 and 5000 ms
        // outlast both.
        UpdaterNetwork network{std::nullopt, 1500ms, 1000ms};
        if (trust_test_ca) network.ca_file = server.ca_file();
        // The network settings and the public key are handed over before the application starts.
        app->state().manage(network);
        app->state().manage(AppConfig{.updater_public_key = key.public_key_setting()});
        ASSERT_TRUE(app->start());
        app->attach_page("main", page);
    }
    void TearDown() override {
        // The pointer is still empty when a test ends before start() has built the application.
        if (app) app->stop();
    }

    // One level below a folder of its own, so that tests can count what an install leaves beside
    // it.
    fs::path install_dir() const { return root.path() / "install" / "kestrine"; }

    Result<Json> call(const std::string& name, Json args) { return app->call("main", name, std::move(args)).get(); }
    // Expects the command itself to succeed even when the check fails: such failures are reported
    // in the result's "error" member.
    Json check(const std::string& url) {
        auto outcome = call("check_app_update", {{"manifestUrl", url}});
        EXPECT_TRUE(outcome) << outcome.error();
        return outcome ? outcome.value() : Json();
    }
    Result<Json> prepare(const std::string& feed_url, const std::string& expected) {
        return call("prepare_signed_app_update", {{"manifestUrl", feed_url}, {"expectedVersion", expected}});
    }
    // Returns the future without waiting, because a successful install ends in a relaunch and
    // other tests need one still in progress.
    std::future<Result<Json>> install() {
        return app->call("main", "install_signed_app_update", {{"onEvent", {{"__channel", channel_id}}}});
    }
    // Serves `archive` signed over `signed_bytes` and prepares it as version 1.8.0.
    void offer(const std::string& archive, const std::string& signed_bytes, bool without_length = false,
               Json declared_size = nullptr) {
        server.answer("/update.tar.gz", {200, archive, {}, without_length});
        // Both addresses are the same for each offer, so a later offer replaces the earlier
        // archive and feed.
        server.answer("/feed.json", {200, signed_feed("1.8.0", server.url("/update.tar.gz"), key.signature_of(signed_bytes),
                                                      declared_size)});
        auto prepared = prepare(server.url("/feed.json"), "1.8.0");
        ASSERT_TRUE(prepared) << prepared.error();
    }
    std::vector<Json> events() {
        std::vector<Json> messages;
        for (const auto& message : page->messages())
            if (message.value("channel", 0LL) == channel_id) messages.push_back(message["message"]);
        return messages;
    }
    // Folds runs of the same event into one name, since the number of Progress events depends on
    // how the download was split.
    std::vector<std::string> event_names() {
        std::vector<std::string> names;
        for (const auto& event : events())
            if (names.empty() || names.back() != event["event"]) names.push_back(event["event"]);
        return names;
    }

    TempDir root;
    UpdateServer server;
    MinisignKey key;
    PageFixture pages;
    AppContext context;
    // Declared after the folder, the server and the context, and therefore destroyed before them.
    std::unique_ptr<headless::HeadlessApp> app;
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
};

TEST_F(UpdaterTest, ManifestAgainstTheRunningVersion) {
    start();
    server.answer("/full.json", {200, manifest("v1.8.0", R"(,"channel":"stable","notes":["a"],"notesUrl":"https://n",)"
                                                           R"("downloads":{"linux-x64":{"url":"https://d"}},"extra":1)")});
    // The comparison is exact, so it also fixes the defaults: members absent from the manifest
    // come back as null, a missing sha256 as an empty text, and the unknown "extra" is dropped.
    // The download page falls back to the notes address. The "v" stays in the reported version but
    // does not disturb the comparison with 1.7.2.
    EXPECT_EQ(check(server.url("/full.json")), Json::parse(R"({"currentVersion":"1.7.2","latestVersion":"v1.8.0",
        "updateAvailable":true,"forceUpdate":false,
        "manifest":{"brandId":"kestrine","channel":"stable","version":"v1.8.0","releaseDate":null,
          "minSupportedVersion":null,"notes":["a"],"notesUrl":"https://n","downloadPage":null,
          "downloads":{"linux-x64":{"url":"https://d","sha256":""}}},
        "downloadUrl":"https://d","downloadPage":"https://n","platformKey":"linux-x64","error":null})"));
    auto request = server.seen().back();
    EXPECT_EQ(request.accept, "application/json");
    EXPECT_EQ(request.user_agent, "Kestrine-Updater");

    struct Case {
        std::string body;
        bool available, forced;
    };
    // "1.8" lacks its third number and counts as no update, without an error. A minimum of 1.8.0
    // forces an update on the running 1.7.2 even though the offered version is no newer. A
    // download for another platform alone leaves the update available.
    const Case cases[] = {
        {manifest("1.7.2"), false, false},
        {manifest("1.7.1"), false, false},
        {manifest("1.8"), false, false},
        {manifest("1.7.2", R"(,"minSupportedVersion":"1.8.0")"), false, true},
        {manifest("1.9.0", R"(,"downloads":{"darwin-x64":{"url":"https://m"}})"), true, false},
    };
    for (const auto& c : cases) {
        server.answer("/m.json", {200, c.body});
        // The spaces around the address must be trimmed.
        auto result = check("  " + server.url("/m.json") + " ");
        EXPECT_EQ(result["updateAvailable"], c.available) << c.body;
        EXPECT_EQ(result["forceUpdate"], c.forced) << c.body;
        EXPECT_EQ(result["error"], nullptr) << c.body;
        // No case offers a download for linux-x64, so the address stays null in all of them.
        EXPECT_EQ(result["downloadUrl"], nullptr) << c.body;
    }
}

TEST_F(UpdaterTest, ManifestFailuresAreResultsThatNeverEchoTheBody) {
    start();
    // The word "secret" is searched for in each error below, to show that a served page does not
    // leak into the message.
    const std::string html = "<html>secret page</html>";
    struct Case {
        CannedAnswer answer;
        std::string error_start;
    };
    // Only the start of each message is compared, as some go on with details such as the address.
    // The size case is a text of 1,048,576 characters plus two quotes, two bytes above 1 MiB. The
    // nested case opens 600 arrays against a limit of 512.
    const Case cases[] = {
        {{200, html}, "invalid JSON: syntax error at byte 1"},
        {{200, "[1,"}, "invalid JSON: "},
        {{200, std::string(600, '[') + std::string(600, ']')}, "invalid JSON: JSON nested deeper than 512 levels"},
        {{404, html}, "request failed: HTTP status 404 for "},
        {{304, ""}, "HTTP 304"},
        {{200, "{}", {}, false, 4000ms}, "request failed: "},
        {{302, "", {{"Location", "file:///etc/passwd"}}}, "request failed: redirect to an address that is neither"},
        {{302, "", {{"Location", "http://127.0.0.1:9/m.json"}}}, "request failed: redirect from https to http refused"},
        {{200, "\"" + std::string(1 << 20, 'x') + "\""}, "request failed: the answer is larger than 1 MiB"},
        {{200, R"({"brandId":"kestrine"})"}, "invalid manifest: missing field `version`"},
        {{200, R"({"brandId":"kestrine","version":1})"}, "invalid manifest: field `version` must be a text"},
        {{200, R"({"brandId":"kestrine","version":"1.8.0","channel":null})"}, "invalid manifest: field `channel`"},
        {{200, manifest("1.8.0", R"(,"version":"1.9.0")")}, "invalid manifest: a key is given twice"},
        {{200, manifest("1.8.0", R"(,"downloads":{"linux-x64":{"sha256":"x"}})")}, "invalid manifest: missing field `url`"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A path of its own for each case, so that no answer of an earlier case can be served
        // again.
        std::string path = "/f" + std::to_string(n++) + ".json";
        server.answer(path, c.answer);
        auto result = check(server.url(path));
        ASSERT_TRUE(result["error"].is_string()) << path;
        std::string error = result["error"];
        EXPECT_TRUE(error.starts_with(c.error_start)) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
        // After a failure nothing of the manifest is reported, even where it was partly readable;
        // the platform key is still filled in.
        EXPECT_EQ(result["latestVersion"], nullptr);
        EXPECT_EQ(result["manifest"], nullptr);
        EXPECT_EQ(result["platformKey"], "linux-x64");
    }
    // The calls that follow fail on their arguments or address alone; the unchanged count at the
    // end shows that none of them reached the server.
    auto seen_before = server.seen().size();
    EXPECT_EQ(check("   ")["error"], "update feed URL is empty");
    // An argument error is the command's rejection, not a result.
    EXPECT_EQ(call("check_app_update", {{"manifest_url", "x"}}).error(),
              "invalid args `manifestUrl` for command `check_app_update`: command check_app_update missing required key "
              "manifestUrl");
    EXPECT_EQ(check("file:///etc/passwd")["error"], "request failed: only http and https addresses are fetched");
    EXPECT_EQ(server.seen().size(), seen_before);
}

TEST_F(UpdaterTest, TheSystemTrustStoreDoesNotKnowTheTestCa) {
    // Leaves the CA file unset, while the server still presents a certificate signed by the test
    // CA. The manifest is a good one, so the failure comes from the connection.
    start(false);
    server.answer("/m.json", {200, manifest("1.8.0")});
    std::string error = check(server.url("/m.json"))["error"];
    EXPECT_TRUE(error.starts_with("request failed: ")) << error;
}

TEST_F(UpdaterTest, PrepareChecksTheFeedAndTheAnnouncedVersion) {
    start();
    EXPECT_EQ(prepare("http://127.0.0.1:1/feed.json", "1.8.0").error(), "signed updater feed must use HTTPS");
    // Swaps the five letters of "https" for "file" and keeps the rest of the address.
    EXPECT_EQ(prepare(server.url("/f.json").replace(0, 5, "file"), "1.8.0").error(), "signed updater feed must use HTTPS");
    EXPECT_TRUE(prepare("not a url", "1.8.0").error().starts_with("invalid signed updater feed URL: "));
    // All three addresses were refused before a request was made.
    EXPECT_TRUE(server.seen().empty());

    server.answer("/old.json", {200, signed_feed("1.7.2", "https://x", "s")});
    // The feed offers the running version, so the answer is null and not an error, although it
    // matches the announced version.
    EXPECT_EQ(prepare("  " + server.url("/old.json"), "1.7.2").value(), nullptr);
    server.answer("/build.json", {200, signed_feed("1.8.0+1", "https://x", "s")});
    // The build suffix counts here: 1.8.0+1 is not accepted for an announced 1.8.0.
    EXPECT_EQ(prepare(server.url("/build.json"), "1.8.0").error(),
              "signed updater feed version 1.8.0+1 does not match announced version 1.8.0");
    server.answer("/nosig.json", {200, R"({"version":"1.8.0","platforms":{"linux-x86_64":{"url":"https://x"}}})"});
    EXPECT_EQ(prepare(server.url("/nosig.json"), "1.8.0").error(),
              "the `signature` field was not set on the updater response");
    server.answer("/v.json", {200, signed_feed("v1.8.0", "https://x", "s")});
    // A leading "v" is ignored when the versions are matched but kept in the answer. The signature
    // "s" passes as well: preparing needs one to be present, and it is verified only after the
    // download.
    EXPECT_EQ(prepare(server.url("/v.json"), "1.8.0").value(),
              Json::parse(R"({"currentVersion":"1.7.2","version":"v1.8.0"})"));
    // A later failing prepare drops the earlier one.
    EXPECT_FALSE(prepare(server.url("/nosig.json"), "1.8.0"));
    // Had v1.8.0 stayed prepared, this install would have gone on to its download and failed with
    // another error.
    EXPECT_EQ(install().get().error(), "there is no prepared update");
    EXPECT_TRUE(events().empty());
}

TEST_F(UpdaterTest, AGoodArchiveIsSwappedInAndTheApplicationRelaunches) {
    start();
    auto archive = archive_of([](const fs::path& dir) {
        write_script(dir / "app.sh", "new");
        write_file(dir / "resources" / "data.txt", "new data");
        // A link that stays inside the folder is allowed and has to survive unpacking.
        fs::create_symlink("resources/data.txt", dir / "data-link");
    });
    offer(archive, archive);
    auto pending = install();
    // Success shows as a relaunch request and not through the future. A future that becomes ready
    // first therefore means a failure, and its error is printed.
    for (auto until = std::chrono::steady_clock::now() + 20s; !app->relaunch_requested();) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "no relaunch";
        ASSERT_NE(pending.wait_for(20ms), std::future_status::ready) << pending.get().error();
    }
    EXPECT_EQ(read_file(install_dir() / "resources" / "data.txt"), "new data");
    EXPECT_EQ(read_file(install_dir() / "data-link"), "new data");
    // The archive holds no kestrine.yaml, so the user's settings have to be carried over from the
    // old folder.
    EXPECT_EQ(read_file(install_dir() / "kestrine.yaml"), "remote:\n  port: 9000\n");
    std::string said;
    // Running the script shows that its execute permission survived unpacking; reading the file
    // would not.
    FILE* run = ::popen((install_dir() / "app.sh").c_str(), "r");
    for (char c; std::fread(&c, 1, 1, run) == 1;) said += c;
    ::pclose(run);
    EXPECT_EQ(said, "new\n");
    EXPECT_TRUE(fs::exists(install_dir() / ".kestrine-installation"));  // the archive had none: carried over
    // The old installation waits beside the new one until the new version has started once.
    auto previous = install_dir().parent_path() / ".kestrine.update-previous";
    EXPECT_EQ(read_file(previous / "resources" / "data.txt"), "old data");
    // Two entries: the new installation and the previous one. A leftover unpacking folder would
    // make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir().parent_path()), fs::directory_iterator()), 2);
    updater::forget_previous_installation(install_dir());
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir().parent_path()), fs::directory_iterator()), 1);
    // The downloaded archive is removed once it has been installed.
    EXPECT_FALSE(fs::exists(root.path() / "data" / "updates" / "update.tar.gz"));

    auto received = events();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), Json::parse(R"({"event":"Started","data":{"contentLength":)" +
                                            std::to_string(archive.size()) + "}}"));
    std::size_t bytes = 0;
    for (const auto& event : received)
        if (event["event"] == "Progress") bytes += event["data"]["chunkLength"].get<std::size_t>();
    // The chunk lengths are increments, not running totals, so their sum is the archive's size.
    EXPECT_EQ(bytes, archive.size());
    EXPECT_EQ(event_names(), (std::vector<std::string>{"Started", "Progress", "Downloaded", "Verified"}));
    // The archive download is the last request, and it asks for raw bytes where the manifest check
    // asks for JSON.
    EXPECT_EQ(server.seen().back().accept, "application/octet-stream");
}

TEST_F(UpdaterTest, FailedInstallsLeaveTheInstallationByteForByte) {
    start();
    // Taken once and compared after each failure, so changes cannot add up unnoticed from one
    // attempt to the next.
    auto before = snapshot(install_dir());
    auto good = archive_of([](const fs::path& dir) { write_script(dir / "app.sh", "new"); });
    auto tampered = good;
    // Flips a single bit in the middle; the length stays the same, so only the signature can tell.
    tampered[tampered.size() / 2] ^= 0x01;
    // Sent without Content-Length, which is why the Started event below reports a null length.
    offer(tampered, good, true);
    EXPECT_EQ(install().get().error(), "the update's signature does not verify");
    EXPECT_EQ(events().front(), Json::parse(R"({"event":"Started","data":{"contentLength":null}})"));
    // The download completes, but Verified is missing: the failure lies between the two.
    EXPECT_EQ(event_names(), (std::vector<std::string>{"Started", "Progress", "Downloaded"}));
    EXPECT_EQ(snapshot(install_dir()), before);
    // A failed install uses up the prepared update, so another attempt needs a new prepare.
    EXPECT_EQ(install().get().error(), "there is no prepared update");

    auto escaping = archive_of([](const fs::path& dir) {
        write_script(dir / "app.sh", "new");
        // From the top of the archive, "../../outside" climbs two levels above the unpacked
        // folder.
        fs::create_symlink("../../outside", dir / "out");
    });
    // Signed correctly, so the refusal comes from the link and not from the signature.
    offer(escaping, escaping);
    EXPECT_EQ(install().get().error(), "the update holds a link that leaves its folder");
    EXPECT_EQ(snapshot(install_dir()), before);

    // The signature matches these bytes too, which lets the install get as far as unpacking.
    offer("not a gzip archive", "not a gzip archive");
    EXPECT_TRUE(install().get().error().starts_with("cannot unpack the update: "));
    EXPECT_EQ(snapshot(install_dir()), before);
    // Only the installation itself is left: neither a half-unpacked folder nor a previous version
    // lies beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir().parent_path()), fs::directory_iterator()), 1);

    server.answer("/update.tar.gz", {404, "gone"});
    // The feed of the last offer is still being served, and only the archive's address now answers
    // 404. Preparing does not fetch the archive, so it succeeds.
    ASSERT_TRUE(prepare(server.url("/feed.json"), "1.8.0"));
    EXPECT_EQ(install().get().error(), "Download request failed with status: 404");
    EXPECT_EQ(snapshot(install_dir()), before);
}

// A build folder, or a folder of other programs, is never replaced: nothing is even fetched.
TEST_F(UpdaterTest, AFolderThatHoldsNoInstallationIsNeverReplaced) {
    start(true, false);
    // A neighbouring program's folder, included in the snapshot because that is taken from the
    // parent.
    write_file(install_dir().parent_path() / "neighbour" / "tool", "other program");
    auto before = snapshot(install_dir().parent_path());
    // The signature does not fit the archive, yet the error below is about the folder: that check
    // comes before the download and the verification.
    offer(archive_of([](const fs::path& dir) { write_script(dir / "app.sh", "new"); }), "unused");
    auto fetched = server.seen().size();
    EXPECT_EQ(install().get().error(), "the application's folder " + install_dir().string() +
                                           " is not an installation (it has no .kestrine-installation file), so no "
                                           "update is installed into it");
    // Counted after the prepare, so an equal number means that the install itself requested
    // nothing.
    EXPECT_EQ(server.seen().size(), fetched);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(snapshot(install_dir().parent_path()), before);
    EXPECT_FALSE(updater::install_archive(root.path() / "none.tar.gz", install_dir()));
    // With no previous version beside the folder, this must leave the neighbours alone.
    updater::forget_previous_installation(install_dir());
    EXPECT_EQ(snapshot(install_dir().parent_path()), before);
}

// The download is fetched over https only and stops at the size the feed declares.
TEST_F(UpdaterTest, DownloadsAreHttpsOnlyAndStopAtTheDeclaredSize) {
    start();
    server.answer("/plain.json", {200, signed_feed("1.8.0", "http://127.0.0.1:9/update.tar.gz", "s")});
    // The feed itself came over https; the address inside it is checked separately, already at
    // prepare.
    EXPECT_EQ(prepare(server.url("/plain.json"), "1.8.0").error(), "the update's download address must use HTTPS");
    // A text, a negative number, zero and a fraction are all refused, while a feed without a size
    // is accepted elsewhere.
    for (const Json& bad : {Json("12"), Json(-1), Json(0), Json(1.5)}) {
        server.answer("/size.json", {200, signed_feed("1.8.0", server.url("/update.tar.gz"), "s", bad)});
        EXPECT_EQ(prepare(server.url("/size.json"), "1.8.0").error(),
                  "the `size` field of the updater response is not a number of bytes")
            << bad;
    }

    auto before = snapshot(install_dir());
    std::string archive(256 * 1024, 'x');
    // With Content-Length the excess can be known before the body arrives; without it, only by
    // counting bytes. Both must end in the same error. The body has 262,144 bytes against a
    // declared 1000.
    for (bool without_length : {false, true}) {
        SCOPED_TRACE(without_length ? "no Content-Length" : "with Content-Length");
        offer(archive, archive, without_length, 1000);
        EXPECT_EQ(install().get().error(), "the update download is larger than 1000 bytes");
        EXPECT_EQ(snapshot(install_dir()), before);
        EXPECT_FALSE(fs::exists(root.path() / "data" / "updates" / "update.tar.gz"));
    }
    // Holds the events of both attempts, since the page keeps the messages of the whole test.
    auto received = events();
    EXPECT_TRUE(std::none_of(received.begin(), received.end(), [](const Json& event) { return event["event"] == "Downloaded"; }));
}

TEST_F(UpdaterTest, AStalledDownloadEndsAndASecondInstallWaitsForNone) {
    start();
    offer(archive_of([](const fs::path& dir) { write_file(dir / "x", "x"); }), "");
    // Replaces the archive after the prepare: the update stays prepared, but its download now
    // stays silent for five seconds.
    server.answer("/update.tar.gz", {200, "late", {}, false, 5000ms});
    auto first = install();
    // Gives the first install time to start, while staying well below the 1000 ms after which it
    // gives up.
    std::this_thread::sleep_for(200ms);
    // Answered while the first one is still waiting for data: a second install is refused and not
    // queued.
    EXPECT_EQ(install().get().error(), "an update is already being installed");
    EXPECT_EQ(first.get().error(), "the connection stalled: no data for 1000 ms");
    // The error has changed: the first install is over, and its failure has used up the prepared
    // update.
    EXPECT_EQ(install().get().error(), "there is no prepared update");
}

}  // namespace
