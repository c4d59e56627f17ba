#pragma once
// The constant table of web content: path key to one Brotli stream.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrine {

struct PageRecord {
    std::string_view key;  // "/index.html", "/assets/main-XXXX.js", ...
    const unsigned char* data;
    std::size_t size;
};

class PageTable {
public:
    PageTable(std::span<const PageRecord> records, std::span<const std::string_view> script_digests);

    // Exact, case-sensitive match; the record decompressed, or nothing for a
    // miss or data that does not decompress.
    std::optional<std::string> lookup(std::string_view key) const;
    bool contains(std::string_view key) const { return index_.count(key) != 0; }

    std::span<const PageRecord> records() const { return records_; }
    std::span<const std::string_view> script_digests() const { return digests_; }

private:
    std::span<const PageRecord> records_;
    std::span<const std::string_view> digests_;
    std::unordered_map<std::string_view, const PageRecord*> index_;
};

// Brotli-decompresses one whole stream; nothing when it is not a valid stream.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

}  // namespace kestrine
