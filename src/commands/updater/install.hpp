#pragma once
// Puts an update archive's content in place of the installation folder, all or nothing.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace kestrine::updater {

// Marks a folder as an installation: a release carries it, and an install writes it.
// Only such a folder is ever replaced, never a build folder or a folder of other programs.
inline constexpr const char* installation_marker = ".kestrine-installation";

// Fails with a text for the user unless `install_dir` holds an installation.
Result<void> check_installation(const std::filesystem::path& install_dir);

// Where the installation that an update replaced is kept: beside it, until the new
// version has started once.
std::filesystem::path previous_installation(const std::filesystem::path& install_dir);

// Unpacks the gzip tar `archive` beside `install_dir`, refusing entries or links
// that leave it, then swaps it in and keeps the old installation at
// previous_installation(). Files named in `kept` that the archive does not bring,
// and the installation marker, are carried over from the old installation. On any
// failure `install_dir` is left as it was.
Result<void> install_archive(const std::filesystem::path& archive, const std::filesystem::path& install_dir,
                             const std::vector<std::string>& kept = {});

// Called once the application has started: an installation kept by an update is no longer needed.
void forget_previous_installation(const std::filesystem::path& install_dir);

}  // namespace kestrine::updater
