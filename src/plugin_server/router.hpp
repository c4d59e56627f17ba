#pragma once
// The plug-in server's request router: "/ws" is relayed to the gateway, every
// other path is a static file of the plug-in root.

#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/string_body.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_server/server_options.hpp"

namespace kestrine::plugin_server {

using Request = boost::beast::http::request<boost::beast::http::string_body>;

struct Router {
    std::filesystem::path root;
    GatewayAddress gateway;
    // Pages that may open the relay: the server's own origins. Browser
    // extensions and clients that send no Origin may too.
    std::vector<std::string> relay_origins;
};

Router build_app(const std::filesystem::path& plugin_root, const ServerOptions& options = {});

struct StaticTarget {
    enum class Kind { File, Redirect, NotFound };
    Kind kind = Kind::NotFound;
    std::filesystem::path file;  // File: the file inside the root
    std::string location;        // Redirect: the folder's path with its trailing slash
};

// What a request target names in `root`: never a file outside it, whatever
// "..", percent-encoding or symbolic links the path holds.
StaticTarget resolve_static(const std::filesystem::path& root, std::string_view target);

bool is_relay_target(std::string_view target);

// Why a request for the relay is refused, or nothing when it may be upgraded.
std::optional<boost::beast::http::status> relay_refusal(const Router& router, const Request& request);

// The answer to a request that is not for the relay.
boost::beast::http::message_generator answer(const Router& router, const Request& request);

// A short plain-text answer with the headers every answer carries.
boost::beast::http::message_generator plain_answer(boost::beast::http::status status, const Request& request);

}  // namespace kestrine::plugin_server
