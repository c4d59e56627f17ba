#pragma once
// The records the file commands answer with. Keys are written in field order;
// an absent value is null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.hpp"

namespace kestrine::file {

struct DirEntryInfo {
    std::string name;
    std::string path;
    bool is_dir = false;
    std::uint64_t size = 0;
    std::optional<std::uint64_t> modified;  // milliseconds since 1970
    bool is_hidden = false;
};

struct DirListResult {
    std::string path;
    std::optional<std::string> parent;
    std::vector<DirEntryInfo> entries;
    std::uint64_t total = 0;
    bool truncated = false;
};

struct FileStatResult {
    std::uint64_t size = 0;
    bool is_dir = false;
    bool is_file = false;
    std::optional<std::uint64_t> modified_ms;
};

struct FileReadResult {
    std::string content;
    std::string mime_type;
    bool is_binary = false;
    std::uint64_t size = 0;
};

void to_json(Json& json, const DirEntryInfo& entry);
void to_json(Json& json, const DirListResult& listing);
void to_json(Json& json, const FileStatResult& status);
void to_json(Json& json, const FileReadResult& read);
// Moves the contents, which may be tens of megabytes.
void to_json(Json& json, FileReadResult&& read);

}  // namespace kestrine::file
