#pragma once
// The local development certificate of the plug-in server: a local CA and a
// certificate for localhost and 127.0.0.1, in ~/.office-addin-dev-certs.

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/result.hpp"
#include "plugin_server/server_options.hpp"

namespace kestrine::plugin_server {

inline constexpr const char* certificate_file = "localhost.crt";
inline constexpr const char* key_file = "localhost.key";
inline constexpr const char* own_ca_file = "kestrine-ca.crt";
// The CA name other Office add-in development tools use in the same folder.
inline constexpr const char* shared_ca_file = "ca.crt";

struct CertPair {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// USERPROFILE, else HOME; nothing when neither is set.
std::optional<std::filesystem::path> home_folder();
std::filesystem::path dev_cert_dir(const std::filesystem::path& home);

// The certificate and key of the home folder's dev-cert folder, when both files exist.
std::optional<CertPair> find_dev_certs();

// The CA certificate that issued a usable set in `dir` at `now` (key matching
// the certificate, both certificates within their validity), or why the set is not usable.
Result<std::filesystem::path> check_dev_certs(const std::filesystem::path& dir,
                                              std::chrono::system_clock::time_point now);

// Writes a new local CA and localhost certificate, valid from `now`, into `dir`.
Result<void> generate_dev_certs(const std::filesystem::path& dir, std::chrono::system_clock::time_point now);

}  // namespace kestrine::plugin_server

namespace kestrine::setup {

// Makes sure the home folder's dev-cert folder holds a usable set, generating a
// new one when not; reports on standard error; never fails.
void ensure_dev_certs();

// The same for `dir`, with the line going to `log`. The CA certificate that
// issued the set, or nothing when none could be made.
std::optional<std::filesystem::path> ensure_dev_certs_in(const std::filesystem::path& dir,
                                                         const plugin_server::LogLine& log);

}  // namespace kestrine::setup
