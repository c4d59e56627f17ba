/*
 * Finds the page table record for a request path by trying several keys in turn, and names its
 * content type from the key's ending or else from the first bytes of the body. A record that is
 * listed but yields no body is skipped and logged once per key. The set of logged keys is shared
 * by the whole process under a mutex.
 */
#include "platform/page_service.hpp"

#include "platform/text.hpp"

#include <array>
#include <cstdio>
#include <mutex>
#include <set>

namespace kestrine {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void log_corrupt_once(std::string_view key) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> logged;
    std::lock_guard lock(mutex);
    if (logged.insert(std::string(key)).second)
        std::fprintf(stderr, "[Kestrine] page record %.*s does not decompress; skipped\n",
                     static_cast<int>(key.size()), key.data());
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be present: "%41" becomes 4 * 16 + 1 = 65, the letter A, while "%4" at
        // the end or "%zz" stays as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    // Runs on the joined bytes, as one UTF-8 character can span several escapes, such as "%C3%A9".
    return lossy_utf8(bytes);
}

std::string content_type_for(std::string_view key, std::string_view body) {
    struct Kind {
        std::string_view suffix, type;
    };
    static constexpr std::array<Kind, 9> kinds{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".txt", "text/plain; charset=utf-8"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
    }};
    // The ending wins over the content; the body is looked at only when no suffix fits.
    for (const auto& kind : kinds)
        if (ends_with(key, kind.suffix)) return std::string(kind.type);
    if (body.starts_with("\x89PNG")) return "image/png";
    if (body.starts_with("<!") || body.starts_with("<html")) return "text/html; charset=utf-8";
    return "application/octet-stream";
}

std::optional<PageResponse> serve_page(const PageTable& table, std::string_view request_path) {
    // Removes one slash, before decoding, so a final "%2F" is kept. A bare "/" becomes empty and
    // leads to index.html.
    if (ends_with(request_path, "/")) request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    std::string name = path.empty() ? "index.html" : (path.front() == '/' ? path.substr(1) : path);
    // For "/docs" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html".
    const std::array<std::string, 4> candidates{name, name + ".html", name + "/index.html", "index.html"};
    for (const auto& candidate : candidates) {
        std::string key = "/" + candidate;
        if (!table.contains(key)) continue;
        // A listed record can still give no body; the next candidate then gets its turn.
        auto body = table.lookup(key);
        if (!body) {
            log_corrupt_once(key);
            continue;
        }
        // Must come before the return, which moves the key and body it reads.
        std::string type = content_type_for(key, *body);
        return PageResponse{std::move(key), std::move(type), std::move(*body)};
    }
    return std::nullopt;
}

}  // namespace kestrine
