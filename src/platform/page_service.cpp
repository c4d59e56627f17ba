#include "platform/page_service.hpp"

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

// Length of the valid UTF-8 sequence at `i`, or 0 when it is not one.
std::size_t utf8_sequence_length(const std::string& s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    std::size_t length;
    unsigned min;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) length = 2, min = 0x80;
    else if ((lead & 0xF0) == 0xE0) length = 3, min = 0x800;
    else if ((lead & 0xF8) == 0xF0) length = 4, min = 0x10000;
    else return 0;
    if (i + length > s.size()) return 0;
    unsigned code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

std::string replace_invalid_utf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t length = utf8_sequence_length(bytes, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out;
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
    return replace_invalid_utf8(bytes);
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
    for (const auto& kind : kinds)
        if (ends_with(key, kind.suffix)) return std::string(kind.type);
    if (body.starts_with("\x89PNG")) return "image/png";
    if (body.starts_with("<!") || body.starts_with("<html")) return "text/html; charset=utf-8";
    return "application/octet-stream";
}

std::optional<PageResponse> serve_page(const PageTable& table, std::string_view request_path) {
    if (ends_with(request_path, "/")) request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    std::string name = path.empty() ? "index.html" : (path.front() == '/' ? path.substr(1) : path);
    const std::array<std::string, 4> candidates{name, name + ".html", name + "/index.html", "index.html"};
    for (const auto& candidate : candidates) {
        std::string key = "/" + candidate;
        if (!table.contains(key)) continue;
        auto body = table.lookup(key);
        if (!body) {
            log_corrupt_once(key);
            continue;
        }
        std::string type = content_type_for(key, *body);
        return PageResponse{std::move(key), std::move(type), std::move(*body)};
    }
    return std::nullopt;
}

}  // namespace kestrine
