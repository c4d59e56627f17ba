#pragma once
// One folder's entries for the files pane.

#include <cstddef>
#include <string>

#include "commands/file/file_records.hpp"
#include "platform/result.hpp"

namespace kestrine::file {

// Entries beyond this many are counted but not listed.
inline constexpr std::size_t listing_cap = 2000;

// Folders first, then by lower-cased name; the path is used exactly as given.
Result<DirListResult> read_dir_listing(const std::string& path, bool show_hidden);

}  // namespace kestrine::file
