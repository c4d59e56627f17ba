#pragma once
// The local plug-in server: the add-in files of the plug-in root over HTTPS
// (HTTP without a development certificate) and the "/ws" relay to the gateway.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/application.hpp"
#include "plugin_server/dev_certs.hpp"
#include "plugin_server/server_options.hpp"

namespace kestrine::plugin_server {

// The start task: returns at once. On the blocking pool it copies the shipped
// add-ins and ensures the development certificate, then serves HTTPS on
// 127.0.0.1:18803, or HTTP on 127.0.0.1:18802 without a certificate. Its
// failures are lines on standard error; nothing stops the server.
void start(Application& app, std::filesystem::path plugin_root);

// Creates the plug-in root and starts serving on `runtime`: HTTPS with `certs`,
// else HTTP. Blocks while the HTTPS port is in use. The port it listens on, or
// nothing when it gave up (the reason is on `options.log`).
std::optional<std::uint16_t> serve(Runtime& runtime, const std::filesystem::path& plugin_root,
                                   const std::optional<CertPair>& certs, const ServerOptions& options);

}  // namespace kestrine::plugin_server
