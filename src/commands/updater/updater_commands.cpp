/*
 * Provides the commands that look for, prepare and install an application update. The check reads
 * an announcing manifest and reports problems inside its answer. Installing takes two calls: the
 * prepare command reads a separate signed feed and stores the offer in the application's
 * PendingAppUpdate, and the install command takes that offer out, downloads the archive, verifies
 * its signature, swaps it in and relaunches. The stored offer is guarded by a mutex, and an atomic
 * flag keeps two installs from running at once.
 */
#include "commands/updater/updater_commands.hpp"

#include <boost/url/parse.hpp>
#include <cstdio>
#include <fstream>

#include "core/app_config.hpp"
#include "core/command_args.hpp"
#include "commands/updater/http_client.hpp"
#include "commands/updater/install.hpp"
#include "commands/updater/minisign.hpp"
#include "commands/updater/release_manifest.hpp"
#include "commands/window/window_commands.hpp"
#include "commands/updater/version.hpp"
#include "platform/text.hpp"

namespace kestrine {

namespace {

using namespace updater;

constexpr std::size_t max_feed_bytes = 1 << 20;
constexpr const char* user_agent = "Kestrine-Updater";
// The signed feed's key for this build: operating system and architecture.
constexpr const char* signed_platform_key = "linux-x86_64";

// Without network settings in the application state, the type's defaults apply.
UpdaterNetwork network_of(Application& app) {
    const auto* network = app.state().get<UpdaterNetwork>();
    return network ? *network : UpdaterNetwork{};
}

// Prepare and install both come through here and must see the same object, so this relies on
// `emplace` leaving a value that already exists untouched.
PendingAppUpdate& pending_of(Application& app) {
    app.state().emplace<PendingAppUpdate>();
    return *app.state().get<PendingAppUpdate>();
}

// A key in the application's AppConfig wins over the one in its context's configuration.
std::string public_key_of(Application& app) {
    const auto* config = app.state().get<AppConfig>();
    if (config && config->updater_public_key) return *config->updater_public_key;
    return app.context().config.updater.public_key;
}

std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return "";
    // For ` a b ` the first kept index is 1 and the last is 3, giving 3 - 1 + 1 = 3 characters;
    // inner spaces stay.
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// A JSON document of at most 1 MiB; a status of 400 or above is a request failure.
struct FetchedText {
    long status = 0;
    std::string body;
};

// A result here does not yet mean success: statuses below 400 pass, redirects included, and both
// callers still require 200 to 299.
Result<FetchedText> fetch_small_json(const HttpRequest& request) {
    FetchedText fetched;
    auto status = http_get(request, [&](std::string_view chunk, std::optional<std::uint64_t>) -> Result<void> {
        // Tested before appending, so the body never grows past the limit; exactly 1048576 bytes
        // are still accepted.
        if (fetched.body.size() + chunk.size() > max_feed_bytes) return fail("the answer is larger than 1 MiB");
        fetched.body.append(chunk);
        return {};
    });
    if (!status) return status.take_error();
    fetched.status = status.value();
    if (fetched.status >= 400)
        return fail("HTTP status " + std::to_string(fetched.status) + " for " + request.url);
    return fetched;
}

// Each stage puts its own prefix before the error, so the text shown to the user tells whether the
// request, the JSON or the manifest's content was at fault.
Result<ReleaseManifest> fetch_manifest(const std::string& url, const UpdaterNetwork& network) {
    auto fetched = fetch_small_json({url, "application/json", user_agent, network.manifest_limit, std::nullopt,
                                     network.ca_file});
    if (!fetched) return fail("request failed: " + fetched.error());
    if (fetched.value().status < 200 || fetched.value().status > 299)
        return fail("HTTP " + std::to_string(fetched.value().status));
    auto json = parse_checked_json(fetched.value().body);
    if (!json) return fail("invalid JSON: " + json.error());
    auto manifest = manifest_from_json(json.value());
    if (!manifest) return fail("invalid manifest: " + manifest.error());
    return manifest;
}

// Only a bad `manifestUrl` argument rejects the call. An empty address, a failed fetch or an
// exception becomes an ordinary answer with `error` set, so the page handles a single shape.
Result<Json> check_app_update(Application& app, const CommandCall& call) {
    const std::string current = app.context().package.version;
    auto url = KESTRINE_TRY(arg_text(call, "manifestUrl"));
    std::string address = trimmed(url);
    if (address.empty()) return Json(failed_check(current, "update feed URL is empty"));
    try {
        auto manifest = fetch_manifest(address, network_of(app));
        if (!manifest) return Json(failed_check(current, manifest.error()));
        return Json(check_result(current, std::move(manifest).value()));
    } catch (const std::exception& failure) {
        return Json(failed_check(current, std::string("update task failed: ") + failure.what()));
    }
}

// A missing field and one of the wrong type give the same error.
Result<std::string> feed_text(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return fail(std::string("the `") + key + "` field was not set on the updater response");
    return it->get<std::string>();
}

bool is_https(const std::string& url) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    return parsed && parsed->scheme() == "https";
}

// The download's bound: the size the entry declares, else the fixed maximum.
Result<std::uint64_t> declared_size(const Json& entry) {
    auto size = entry.find("size");
    if (size == entry.end()) return max_update_bytes;
    // Zero, negative numbers, fractions and texts are refused instead of falling back to the
    // maximum; only a missing field does that.
    if (!size->is_number_unsigned() || size->get<std::uint64_t>() == 0)
        return fail("the `size` field of the updater response is not a number of bytes");
    return size->get<std::uint64_t>();
}

// The feed's offer when it is newer than the running version; nothing when it is not.
Result<std::optional<SignedUpdate>> read_signed_feed(const CheckedJson& feed, const std::string& current) {
    const Json& json = feed.value;
    if (!json.is_object() || feed.duplicate_key) return fail("the updater response is not a release description");
    auto version = feed_text(json, "version");
    if (!version) return version.take_error();
    // Decided before the platform entry is looked at, so a feed with nothing newer gives no offer
    // even when it lacks this platform.
    if (!is_version_newer(version.value(), current)) return std::optional<SignedUpdate>{};
    auto platforms = json.find("platforms");
    if (platforms == json.end() || !platforms->is_object() || !platforms->contains(signed_platform_key))
        return fail(std::string("the platform `") + signed_platform_key + "` was not found on the updater response");
    const Json& entry = (*platforms)[signed_platform_key];
    if (!entry.is_object()) return fail("the updater response's platform entry is not an object");
    auto url = feed_text(entry, "url");
    if (!url) return url.take_error();
    if (!is_https(url.value())) return fail("the update's download address must use HTTPS");
    auto signature = feed_text(entry, "signature");
    if (!signature) return signature.take_error();
    auto size = declared_size(entry);
    if (!size) return size.take_error();
    return std::optional<SignedUpdate>(
        SignedUpdate{current, version.value(), url.value(), signature.value(), size.value()});
}

// Answers null when the feed has nothing newer, and otherwise the two versions. The address,
// signature and size stay in the application and are not sent to the page.
Result<Json> prepare_signed_app_update(Application& app, const CommandCall& call) {
    auto url = arg_text(call, "manifestUrl");
    if (!url) return url.take_error();
    auto expected = arg_text(call, "expectedVersion");
    if (!expected) return expected.take_error();
    std::string address = trimmed(url.value());
    // Parsed here as well as in is_https so that a malformed address gets the parser's message,
    // not the complaint about HTTPS.
    auto parsed = boost::urls::parse_absolute_uri(address);
    if (!parsed) return fail("invalid signed updater feed URL: " + parsed.error().message());
    if (!is_https(address)) return fail("signed updater feed must use HTTPS");

    auto& pending = pending_of(app);
    {
        std::lock_guard lock(pending.mutex);
        // An earlier offer is dropped before the request, so if this call fails or finds nothing
        // newer, a later install cannot pick up the old one. The lock ends with this block and is
        // not held during the network request.
        pending.update.reset();
    }
    auto network = network_of(app);
    auto fetched =
        fetch_small_json({address, "application/json", user_agent, network.stall_limit, network.stall_limit, network.ca_file});
    if (!fetched) return fetched.take_error();
    if (fetched.value().status < 200 || fetched.value().status > 299)
        return fail("Feed request failed with status: " + std::to_string(fetched.value().status));
    auto json = parse_checked_json(fetched.value().body);
    if (!json) return fail("the updater response is not valid JSON: " + json.error());
    auto offer = read_signed_feed(json.value(), app.context().package.version);
    if (!offer) return offer.take_error();
    if (!offer.value()) return Json(nullptr);
    SignedUpdate update = *offer.value();
    // The manifest and the signed feed are separate documents. The offer is stored only if it is
    // the version the caller expects, so a feed that has moved on meanwhile is refused.
    if (!same_version(update.version, expected.value()))
        return fail("signed updater feed version " + update.version + " does not match announced version " +
                    expected.value());
    // Built before `update` is moved into the shared state below.
    Json metadata{{"currentVersion", update.current_version}, {"version", update.version}};
    std::lock_guard lock(pending.mutex);
    pending.update = std::move(update);
    return metadata;
}

Error too_large(const SignedUpdate& update) {
    return fail("the update download is larger than " + std::to_string(update.max_bytes) + " bytes");
}

// Streams the archive into `file`, telling the page as chunks arrive; stops at the update's bound.
Result<void> download_archive(const SignedUpdate& update, const std::filesystem::path& file,
                              const UpdaterNetwork& network, const Channel& events) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot write the update into the app data folder");
    bool started = false;
    std::uint64_t written = 0;
    auto status = http_get({update.url, "application/octet-stream", user_agent, std::nullopt, network.stall_limit,
                            network.ca_file},
                           [&](std::string_view chunk, std::optional<std::uint64_t> length) -> Result<void> {
                               // A declared length over the bound fails at the first chunk, before
                               // anything is written.
                               if (length && *length > update.max_bytes) return too_large(update);
                               written += chunk.size();
                               // Also covers answers with no length or a wrong one. With a bound
                               // of 1000, chunks of 600 and 600 add up to 1200, and the second is
                               // refused unwritten.
                               if (written > update.max_bytes) return too_large(update);
                               // `Started` waits for the first chunk because the content length
                               // arrives with it; an empty body sends no such event.
                               if (!started) {
                                   started = true;
                                   events.send({{"event", "Started"}, {"data", {{"contentLength", json_or_null(length)}}}});
                               }
                               out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                               if (!out) return fail("cannot write the update into the app data folder");
                               events.send({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
                               return {};
                           });
    if (!status) return status.take_error();
    if (status.value() < 200 || status.value() > 299)
        return fail("Download request failed with status: " + std::to_string(status.value()));
    // Closing flushes the last buffered bytes, so a full disk may show only now. It must happen
    // before the file is opened again for the signature check.
    out.close();
    if (!out) return fail("cannot write the update into the app data folder");
    events.send({{"event", "Downloaded"}});
    return {};
}

// Runs the steps in a fixed order: download, verify, install. A failing step ends the sequence, so
// install_archive is reached only with an archive whose signature was accepted.
Result<void> download_verify_install(Application& app, const SignedUpdate& update, const Channel& events) {
    // Nothing is fetched for a folder that an install would refuse.
    KESTRINE_TRY(check_installation(app.paths().executable_dir));
    if (!app.paths().app_data_dir) return fail("the app data folder cannot be resolved");
    auto folder = *app.paths().app_data_dir / "updates";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail("cannot make the updates folder: " + error.message());
    // The name is the same each time, which works because the caller's `installing` flag admits
    // one install at a time. A leftover file is overwritten.
    auto file = folder / "update.tar.gz";
    // The steps sit in a lambda so that an early return from any of them still reaches the removal
    // below.
    auto outcome = [&]() -> Result<void> {
        KESTRINE_TRY(download_archive(update, file, network_of(app), events));
        KESTRINE_TRY(verify_minisign(file, public_key_of(app), update.signature));
        events.send({{"event", "Verified"}});
        // The host's own settings file lives beside the executable; an archive without one keeps it.
        return install_archive(file, app.paths().executable_dir, {"kestrine.yaml"});
    }();
    // The archive goes after success and failure alike. A removal error is ignored and does not
    // change the outcome.
    std::filesystem::remove(file, error);
    return outcome;
}

// Never answers on success: the application restarts through its exit path first.
void install_signed_app_update(Application& app, CommandCall& call) {
    // Checked before the flag is claimed, so this rejection has nothing to undo.
    auto events = arg_channel(call, "onEvent");
    if (!events) return call.reply.reject(events.error());
    auto& pending = pending_of(app);
    // The exchange tests and claims the flag in one step: of two simultaneous calls, one sees
    // false and goes on, the other sees true and is rejected.
    if (pending.installing.exchange(true)) return call.reply.reject("an update is already being installed");
    std::optional<SignedUpdate> update;
    {
        std::lock_guard lock(pending.mutex);
        // The offer is taken out, not copied, so each prepared update serves one attempt; after a
        // failure the page must prepare again.
        update.swap(pending.update);
    }
    // A missing offer becomes an ordinary failure here, so it passes through the branch below that
    // releases the flag.
    auto installed = update ? download_verify_install(app, *update, events.value())
                            : Result<void>(fail("there is no prepared update"));
    if (!installed) {
        // Released only on failure. After a success it stays set, so no second install can begin
        // while the application is on its way to restart.
        pending.installing = false;
        return call.reply.reject(installed.error());
    }
    std::fprintf(stderr, "[Kestrine] Update %s installed, relaunching\n", update->version.c_str());
    relaunch_unanswered(app, call.reply);
}

}  // namespace

// The install command fills the fourth slot because it answers through `call.reply` itself; the
// other two return a result to be sent for them. All three wait on the network, hence the blocking
// thread.
std::vector<CommandSpec> updater_commands() {
    return {
        {"install_signed_app_update", CommandThread::Blocking, nullptr, install_signed_app_update},
        {"prepare_signed_app_update", CommandThread::Blocking, prepare_signed_app_update},
        {"check_app_update", CommandThread::Blocking, check_app_update},
    };
}

}  // namespace kestrine
