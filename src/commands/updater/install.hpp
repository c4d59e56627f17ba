#pragma once
// Puts an update archive's content in place of the installation folder, all or nothing.

#include <filesystem>

#include "platform/result.hpp"

namespace kestrine::updater {

// Unpacks the gzip tar `archive` beside `install_dir`, refusing entries or links
// that leave it, then swaps it in. On any failure `install_dir` is left as it was.
Result<void> install_archive(const std::filesystem::path& archive, const std::filesystem::path& install_dir);

}  // namespace kestrine::updater
