/*
 * Indexes a fixed span of records by key and decompresses a record afresh on each lookup. The
 * constructor stores pointers into the span, so the records and the text of their keys must
 * outlive the table.
 */
#include "platform/page_table.hpp"

#include <brotli/decode.h>

namespace kestrine {

PageTable::PageTable(std::span<const PageRecord> records, std::span<const std::string_view> script_digests)
    : records_(records), digests_(script_digests) {
    index_.reserve(records.size());
    // emplace leaves an existing entry alone, so of two records with the same key the first wins.
    for (const auto& record : records_) index_.emplace(record.key, &record);
}

std::optional<std::string> PageTable::lookup(std::string_view key) const {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    return brotli_decompress(it->second->data, it->second->size);
}

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    out.reserve(size);
    unsigned char chunk[4096];
    std::size_t available_in = size;
    const uint8_t* next_in = data;
    BrotliDecoderResult result;
    // The whole input is supplied at once, so only a full chunk calls for another pass. A
    // truncated stream ends the loop with NEEDS_MORE_INPUT and is refused below.
    do {
        std::size_t available_out = sizeof chunk;
        uint8_t* next_out = chunk;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out,
                                               nullptr);
        out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    // Trailing bytes after a finished stream make it invalid too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

}  // namespace kestrine
