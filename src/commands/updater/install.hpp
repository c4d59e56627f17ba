#pragma once
// Puts an update archive's content in place of the installation folder, all or nothing.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kestrine::updater {

// Unpacks the gzip tar `archive` beside `install_dir`, refusing entries or links
// that leave it, then swaps it in. Files named in `kept` that the archive does not
// bring are carried over from the old installation. On any failure `install_dir`
// is left as it was.
Result<void> install_archive(const std::filesystem::path& archive, const std::filesystem::path& install_dir,
                             const std::vector<std::string>& kept = {});

}  // namespace kestrine::updater
