#pragma once
// Blocking HTTP(S) GET with libcurl for the updater: only http and https, redirects
// followed by hand so that no hop leaves those schemes or falls from https to http.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kestrine::updater {

struct HttpRequest {
    std::string url;
    std::string accept;
    std::string user_agent;
    std::optional<std::chrono::milliseconds> total_limit;  // each hop as a whole
    std::optional<std::chrono::milliseconds> stall_limit;  // connecting, and no new bytes for this long
    std::optional<std::filesystem::path> ca_file;          // replaces the system's trusted CAs
};

// Receives the body of a 2xx answer chunk by chunk, with the Content-Length when
// the answer gave a valid one. An error stops the transfer and is the request's error.
using BodySink = std::function<Result<void>(std::string_view chunk, std::optional<std::uint64_t> content_length)>;

// The final status; an error text for a transport failure or a refused redirect.
Result<long> http_get(const HttpRequest& request, const BodySink& sink);

// True for an http or https address.
bool is_web_address(std::string_view url);

}  // namespace kestrine::updater
