/*
 * Turns an HTTP request into an answer: a preflight reply, a file of the plug-in root, a folder
 * redirect or a plain-text error. `answer` chooses by method and hands the target to
 * `resolve_static`, whose result decides between file, redirect and 404. Relay requests are judged
 * apart: `is_relay_target` recognises them and `relay_refusal` yields a status that `plain_answer`
 * can turn into a response. No state is kept between requests; the `Router` from `build_app` is
 * only read.
 */
#include "plugin_server/router.hpp"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <algorithm>
#include <cctype>
#include <system_error>

namespace kestrine::plugin_server {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

namespace {

struct ContentType {
    std::string_view extension;
    std::string_view type;
};

constexpr ContentType content_types[] = {
    {".html", "text/html; charset=utf-8"},  {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},    {".json", "application/json"},
    {".xml", "application/xml"},            {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},              {".png", "image/png"},
    {".jpg", "image/jpeg"},                 {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},                  {".ico", "image/x-icon"},
    {".webp", "image/webp"},                {".woff", "font/woff"},
    {".woff2", "font/woff2"},               {".ttf", "font/ttf"},
    {".wasm", "application/wasm"},          {".map", "application/json"},
};

// Only the last extension counts, in any letter case: "MAIN.JS" gives ".js" and "main.js.map"
// gives ".map". The table must therefore stay in lower case, with the dot.
std::string_view content_type_of(const fs::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& known : content_types)
        if (known.extension == extension) return known.type;
    return "application/octet-stream";
}

template <class Body>
void set_common_headers(http::response<Body>& response) {
    response.set(http::field::cache_control, "no-cache, no-store, must-revalidate");
    response.set(http::field::pragma, "no-cache");
    response.set(http::field::expires, "0");
    response.set(http::field::access_control_allow_origin, "*");
}

// Completes a response whose body is already set: `prepare_payload` derives Content-Length from
// that body, so it must not change afterwards.
template <class Body>
http::message_generator finish(http::response<Body> response, const Request& request) {
    set_common_headers(response);
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    return response;
}

// Compares whole path components, not characters, so "/srv/plug" does not contain
// "/srv/plugins/a.js". Both paths must be canonical, since a ".." would be compared like an
// ordinary name.
bool inside(const fs::path& base, const fs::path& path) {
    return std::mismatch(base.begin(), base.end(), path.begin(), path.end()).first == base.end();
}

// The canonical form of `path` when it exists inside `base`.
std::optional<fs::path> existing_inside(const fs::path& base, const fs::path& path) {
    std::error_code error;
    // Symbolic links are resolved before the comparison, so one that leads out of `base` is
    // caught. A missing path is an error here and gives nothing.
    fs::path real = fs::canonical(path, error);
    if (error || !inside(base, real)) return std::nullopt;
    return real;
}

// Segments arrive percent-decoded, so "%2e%2e" shows up as ".." and "a%2Fb" as "a/b". The explicit
// length of 3 keeps the NUL in the refused set.
bool acceptable_segment(const std::string& segment) {
    return segment != "." && segment != ".." && segment.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// Encodes the decoded segments again: "my docs" and "a" become "/my%20docs/a/". The caller has
// dropped empty segments, so the result never starts with "//", which a browser would read as a
// host name.
std::string folder_location(const std::vector<std::string>& segments) {
    std::string location;
    for (const auto& segment : segments) location += "/" + boost::urls::encode(segment, boost::urls::pchars);
    return location + "/";
}

http::message_generator preflight(const Request& request) {
    http::response<http::empty_body> response{http::status::ok, request.version()};
    response.set(http::field::access_control_allow_methods, "*");
    response.set(http::field::access_control_allow_headers, "*");
    return finish(std::move(response), request);
}

http::message_generator serve_file(const fs::path& file, const Request& request) {
    http::file_body::value_type body;
    boost::beast::error_code error;
    body.open(file.c_str(), boost::beast::file_mode::scan, error);
    if (error) return plain_answer(http::status::not_found, request);
    // HEAD reports the size a GET would send, without the body. It bypasses `finish`, whose
    // `prepare_payload` would overwrite that length with 0 for the empty body.
    if (request.method() == http::verb::head) {
        http::response<http::empty_body> response{http::status::ok, request.version()};
        response.set(http::field::content_type, content_type_of(file));
        response.content_length(body.size());
        set_common_headers(response);
        response.keep_alive(request.keep_alive());
        return response;
    }
    http::response<http::file_body> response{http::status::ok, request.version(), std::move(body)};
    response.set(http::field::content_type, content_type_of(file));
    return finish(std::move(response), request);
}

}  // namespace

Router build_app(const fs::path& plugin_root, const ServerOptions& options) {
    const std::string https = std::to_string(options.https_port);
    const std::string http = std::to_string(options.http_port);
    return Router{plugin_root,
                  options.gateway,
                  {"https://localhost:" + https, "https://127.0.0.1:" + https, "http://127.0.0.1:" + http,
                   "http://localhost:" + http}};
}

// With a folder "app" holding index.html, "/app" redirects to "/app/", and "/app/" gives the index
// file. Refused segments, missing paths and folders without an index return the default, NotFound.
StaticTarget resolve_static(const fs::path& root, std::string_view target) {
    auto url = boost::urls::parse_origin_form(target);
    if (!url) return {};
    std::vector<std::string> segments;
    for (std::string segment : url->segments()) {
        if (segment.empty()) continue;
        if (!acceptable_segment(segment)) return {};
        segments.push_back(std::move(segment));
    }
    std::error_code error;
    // The root may itself be reached through a link; left unresolved, it would not match the
    // canonical paths of its own files.
    const fs::path base = fs::canonical(root, error);
    if (error) return {};
    fs::path wanted = base;
    for (const auto& segment : segments) wanted /= segment;
    auto found = existing_inside(base, wanted);
    if (found && fs::is_directory(*found, error)) {
        // Without the slash a browser resolves relative links against the parent folder: "main.js"
        // on "/app" would load "/main.js".
        if (!url->encoded_path().ends_with('/')) return {StaticTarget::Kind::Redirect, {}, folder_location(segments)};
        // Checked again, because index.html can itself be a link that leads outside.
        found = existing_inside(base, *found / "index.html");
    }
    if (!found || !fs::is_regular_file(*found, error)) return {};
    return {StaticTarget::Kind::File, *found, {}};
}

// Compares the decoded path alone: "/ws?x=1" matches, "/ws/" does not.
bool is_relay_target(std::string_view target) {
    auto url = boost::urls::parse_origin_form(target);
    return url && url->path() == "/ws";
}

// Tests method, origin and upgrade headers in that order, so a foreign page gets 403 even when its
// request is no upgrade. Browsers do not hold WebSockets to the same-origin rule, which leaves the
// origin check to the server.
std::optional<http::status> relay_refusal(const Router& router, const Request& request) {
    if (request.method() != http::verb::get) return http::status::method_not_allowed;
    auto origin = request.find(http::field::origin);
    if (origin != request.end()) {
        std::string_view value = origin->value();
        bool own = std::find(router.relay_origins.begin(), router.relay_origins.end(), value) !=
                   router.relay_origins.end();
        if (!own && !value.starts_with("chrome-extension://")) return http::status::forbidden;
    }
    if (!boost::beast::websocket::is_upgrade(request)) return http::status::upgrade_required;
    return std::nullopt;
}

http::message_generator answer(const Router& router, const Request& request) {
    if (request.method() == http::verb::options) return preflight(request);
    if (request.method() != http::verb::get && request.method() != http::verb::head)
        return plain_answer(http::status::method_not_allowed, request);
    StaticTarget target = resolve_static(router.root, request.target());
    switch (target.kind) {
    case StaticTarget::Kind::File: return serve_file(target.file, request);
    case StaticTarget::Kind::Redirect: {
        http::response<http::empty_body> response{http::status::temporary_redirect, request.version()};
        response.set(http::field::location, target.location);
        return finish(std::move(response), request);
    }
    case StaticTarget::Kind::NotFound: break;
    }
    return plain_answer(http::status::not_found, request);
}

http::message_generator plain_answer(http::status status, const Request& request) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    if (status == http::status::method_not_allowed) response.set(http::field::allow, "GET, HEAD, OPTIONS");
    // HTTP requires a 426 to name the protocol to switch to.
    if (status == http::status::upgrade_required) response.set(http::field::upgrade, "websocket");
    if (request.method() != http::verb::head) response.body() = std::string(http::obsolete_reason(status)) + "\n";
    return finish(std::move(response), request);
}

}  // namespace kestrine::plugin_server
