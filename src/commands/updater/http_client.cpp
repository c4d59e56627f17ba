/*
 * Fetches an address with libcurl, one request per hop, and hands the body of a successful answer
 * to the caller's sink. Each hop gets a fresh handle and a Transfer on the stack, which the
 * callbacks reach through a user pointer. Callbacks can only return numbers to libcurl, so the
 * sink's error and the stall flag are left in Transfer and read once the transfer is over. A
 * redirect comes back as an address, which is checked before the next hop is made.
 */
#include "commands/updater/http_client.hpp"

#include <curl/curl.h>

#include <boost/url/parse.hpp>
#include <memory>
#include <mutex>

namespace kestrine::updater {

namespace {

constexpr int max_redirects = 5;

std::optional<std::string> scheme_of(std::string_view url) {
    // The absolute-URI grammar has no fragment, so an address with a "#" part yields nothing, just
    // like a relative one.
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed) return std::nullopt;
    return std::string(parsed->scheme());
}

struct Transfer {
    CURL* handle = nullptr;
    const BodySink* sink = nullptr;
    std::optional<Error> sink_error;
    std::optional<std::chrono::milliseconds> stall_limit;
    // The clock starts with the hop, so time spent before the first body byte counts towards the
    // stall limit.
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    curl_off_t last_bytes = 0;
    bool stalled = false;

    long status() const {
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    long status = transfer.status();
    // Returning the full length tells libcurl the bytes were consumed; a smaller number would
    // abort the transfer and lose the status.
    if (status < 200 || status > 299) return length;  // a redirect's or an error's body is not wanted
    // libcurl reports -1 when the length is unknown, and the sink then gets no value.
    curl_off_t declared = -1;
    curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    std::optional<std::uint64_t> content_length;
    if (declared >= 0) content_length = static_cast<std::uint64_t>(declared);
    auto taken = (*transfer.sink)(std::string_view(data, length), content_length);
    if (!taken) {
        // Kept here because libcurl itself would report no more than a general write error.
        transfer.sink_error = taken.take_error();
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

// libcurl calls this repeatedly, also while no data arrives, and a non-zero return aborts the
// transfer. With a limit of 30000 ms and the last new byte at 10 s, the first call from 40 s on
// ends it.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (!transfer.stall_limit) return 0;
    auto now = std::chrono::steady_clock::now();
    if (received != transfer.last_bytes) {
        transfer.last_bytes = received;
        transfer.last_progress = now;
        return 0;
    }
    if (now - transfer.last_progress < *transfer.stall_limit) return 0;
    transfer.stalled = true;
    return 1;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void init_curl_once() {
    static std::once_flag once;
    // Global setup has to come before other libcurl use; call_once makes simultaneous first
    // requests wait until it is complete.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Hop {
    long status = 0;
    std::optional<std::string> location;
};

Result<Hop> perform_hop(const HttpRequest& request, const std::string& url, const BodySink& sink) {
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) return fail("cannot start an HTTP client");
    CURL* curl = handle.get();
    Transfer transfer{curl, &sink, std::nullopt, request.stall_limit};
    // libcurl does not copy the list, so it has to live until the transfer has ended.
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(
        curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    // Keeps libcurl from using signals for timeouts, which would be unsuitable in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default; without this line on_progress() would not run and stalls
    // would go unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (request.total_limit) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_limit->count()));
    if (request.stall_limit)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.stall_limit->count()));
    if (request.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, request.ca_file->c_str());

    CURLcode code = curl_easy_perform(curl);
    // The sink's error and a stall both also make `code` a failure, so they are tested first to
    // give the real cause instead of libcurl's general text.
    if (transfer.sink_error) return std::move(*transfer.sink_error);
    if (transfer.stalled)
        return fail("the connection stalled: no data for " + std::to_string(request.stall_limit->count()) + " ms");
    if (code != CURLE_OK) return fail(error_text[0] ? std::string(error_text) : curl_easy_strerror(code));
    Hop hop{transfer.status(), std::nullopt};
    char* location = nullptr;
    // libcurl resolves a relative Location into a full address here. The text belongs to the
    // handle and is copied into the hop before the handle goes. A 304 without a Location leaves it
    // empty and counts as a final answer.
    if (hop.status >= 300 && hop.status < 400 && curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location)
        hop.location = location;
    return hop;
}

}  // namespace

bool is_web_address(std::string_view url) {
    auto scheme = scheme_of(url);
    return scheme && (*scheme == "http" || *scheme == "https");
}

Result<long> http_get(const HttpRequest& request, const BodySink& sink) {
    init_curl_once();
    if (!is_web_address(request.url)) return fail("only http and https addresses are fetched");
    std::string url = request.url;
    for (int hop_count = 0;; ++hop_count) {
        auto hop = perform_hop(request, url, sink);
        if (!hop) return hop.take_error();
        // Any final status is a success of this function, 404 included, so the caller has to check
        // the number.
        if (!hop.value().location) return hop.value().status;
        // `hop_count` starts at 0, so five redirects allow six requests; a redirect in answer to
        // the sixth ends the fetch.
        if (hop_count == max_redirects) return fail("too many redirects");
        const std::string& next = *hop.value().location;
        if (!is_web_address(next)) return fail("redirect to an address that is neither http nor https refused");
        // Compared with the current hop, not the first address, so a chain http, https, http is
        // refused as well.
        if (scheme_of(url) == "https" && scheme_of(next) == "http") return fail("redirect from https to http refused");
        url = next;
    }
}

}  // namespace kestrine::updater
