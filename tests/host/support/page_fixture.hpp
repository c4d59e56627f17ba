#pragma once
// A small page table built in the test, with records compressed like the build does.

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/page_table.hpp"

namespace kestrine::test_support {

inline std::string brotli_compress(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                          reinterpret_cast<const uint8_t*>(data.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

class PageFixture {
public:
    // Adds a record holding `content`, compressed.
    PageFixture& add(std::string key, const std::string& content) {
        return add_raw(std::move(key), brotli_compress(content));
    }
    // Adds a record whose stored bytes are exactly `stored` (for corrupt records).
    PageFixture& add_raw(std::string key, std::string stored) {
        keys_.push_back(std::move(key));
        data_.push_back(std::move(stored));
        return *this;
    }
    const PageTable& table() {
        records_.clear();
        for (std::size_t i = 0; i < keys_.size(); ++i)
            records_.push_back({keys_[i], reinterpret_cast<const unsigned char*>(data_[i].data()), data_[i].size()});
        table_.emplace(records_, std::span<const std::string_view>{});
        return *table_;
    }

private:
    std::deque<std::string> keys_, data_;
    std::vector<PageRecord> records_;
    std::optional<PageTable> table_;
};

}  // namespace kestrine::test_support
