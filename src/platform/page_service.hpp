#pragma once
// Answers a web view's request for a path from the page table.

#include <optional>
#include <string>
#include <string_view>

#include "platform/page_table.hpp"

namespace kestrine {

struct PageResponse {
    std::string key;           // the record that answered, e.g. "/index.html"
    std::string content_type;  // e.g. "text/html; charset=utf-8"
    std::string body;
};

// Serves a request path (no query): trailing "/" removed, percent-decoded, then
// P, P.html, P/index.html and finally index.html. Nothing only when even the
// main page is missing.
std::optional<PageResponse> serve_page(const PageTable& table, std::string_view request_path);

std::string content_type_for(std::string_view key, std::string_view body);
std::string percent_decode(std::string_view text);

}  // namespace kestrine
