#pragma once
// Checking a file against a minisign signature (Ed25519; the prehashed form
// with BLAKE2b-512 and the legacy form over the raw bytes).

#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace kestrine::updater {

// `public_key` is the base64 of a two-line minisign public-key file;
// `signature` the signature file's text, or the base64 of it.
Result<void> verify_minisign(const std::filesystem::path& file, const std::string& public_key,
                             const std::string& signature);

}  // namespace kestrine::updater
