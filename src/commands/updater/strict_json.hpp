#pragma once
// JSON read from an update server: nesting is bounded, keys given twice are
// noted, and error texts name only a byte position, never the content.

#include <string_view>

#include "platform/json.hpp"

namespace kestrine::updater {

struct FetchedJson {
    Json value;
    bool duplicate_key = false;  // some object repeats a key (the last one is kept)
};

Result<FetchedJson> parse_fetched_json(std::string_view text);

}  // namespace kestrine::updater
