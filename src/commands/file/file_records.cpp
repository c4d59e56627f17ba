/*
 * Converts the file commands' records to JSON, starting each from a fresh object so that nothing
 * the target held before survives.
 */
#include "commands/file/file_records.hpp"

namespace kestrine::file {

void to_json(Json& json, const DirEntryInfo& entry) {
    json = Json::object();
    json["name"] = entry.name;
    json["path"] = entry.path;
    json["is_dir"] = entry.is_dir;
    json["size"] = entry.size;
    json["modified"] = json_or_null(entry.modified);
    json["is_hidden"] = entry.is_hidden;
}

void to_json(Json& json, const DirListResult& listing) {
    json = Json::object();
    json["path"] = listing.path;
    json["parent"] = json_or_null(listing.parent);
    json["entries"] = listing.entries;
    json["total"] = listing.total;
    json["truncated"] = listing.truncated;
}

void to_json(Json& json, const FileStatResult& status) {
    json = Json::object();
    json["size"] = status.size;
    json["is_dir"] = status.is_dir;
    json["is_file"] = status.is_file;
    json["modified_ms"] = json_or_null(status.modified_ms);
}

// Copies the record and passes the temporary to the overload below, so both forms share one body
// and the caller's record stays intact.
void to_json(Json& json, const FileReadResult& read) { to_json(json, FileReadResult(read)); }

// Empties the two strings into the JSON value, so the caller must not rely on their contents
// afterwards.
void to_json(Json& json, FileReadResult&& read) {
    json = Json::object();
    json["content"] = std::move(read.content);
    json["mime_type"] = std::move(read.mime_type);
    json["is_binary"] = read.is_binary;
    json["size"] = read.size;
}

}  // namespace kestrine::file
