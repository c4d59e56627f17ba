#pragma once
// `file_read`: a file's contents in the form the page shows at once.

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/file/file_records.hpp"
#include "platform/result.hpp"

namespace kestrine::file {

// Content that takes more than this once encoded for the page (JSON escapes,
// base64) is refused; files larger than this are refused unread.
inline constexpr std::uint64_t read_limit = 100ull * 1024 * 1024;

enum class ContentClass { Text, Image, Base64, NotTransferred };

struct FileKind {
    ContentClass content = ContentClass::Text;
    std::string mime_type;
    bool is_binary = false;
};

// Decided by the lower-cased extension alone ("" for none).
FileKind file_kind(std::string_view extension);

Result<FileReadResult> read_file_for_page(const std::string& path);

}  // namespace kestrine::file
