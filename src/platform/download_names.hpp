#pragma once
// Names for downloaded files that never overwrite what a folder already holds.

#include <filesystem>
#include <string>

#include "platform/result.hpp"

namespace kestrine {

// The last part of a suggested name, cleared of path separators and leading dots;
// "download" when nothing is left.
std::string safe_download_name(const std::string& suggested);

// Creates an empty file in `dir` named after `suggested` ("name.ext", then "name (1).ext",
// "name (2).ext", ...), exclusively, so that two downloads never share a name; returns its path.
Result<std::filesystem::path> reserve_download_path(const std::filesystem::path& dir, const std::string& suggested);

}  // namespace kestrine
