#pragma once
// Files written for the pages: pasted images and "save as" copies.

#include <cstdint>
#include <span>
#include <string>

#include "platform/result.hpp"

namespace kestrine::file {

// $TMPDIR when set, else /tmp.
std::string temporary_directory();

// Writes a new "kestrine_paste_<milliseconds>.<ext>" in `folder`; an existing
// file is never replaced: the next free millisecond is taken instead. `ext` is
// taken with or without its leading "."; one holding "/" or a NUL byte is refused.
Result<std::string> write_paste_file(const std::string& folder, std::uint64_t milliseconds, const std::string& ext,
                                     std::span<const std::uint8_t> bytes);

// `save_temp_image`: decodes the base64 text and writes it to the temporary-files directory.
Result<std::string> save_temp_image(const std::string& data_base64, const std::string& ext);

// Copies contents and permission bits, replacing an existing destination, but
// never onto the source itself.
Result<void> copy_file_to(const std::string& source, const std::string& destination);

}  // namespace kestrine::file
