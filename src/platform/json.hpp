#pragma once
// JSON values of the host. Objects keep their keys in the order they were
// written, since records reach the pages in their field order.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace kestrine {

using Json = nlohmann::ordered_json;

// An absent value is written as null, so every record keeps all its fields.
template <class T>
Json json_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Copying, printing and comparing a value recurse once per level, so outside
// input is held to this depth before it becomes a value.
inline constexpr std::size_t max_json_depth = 512;

// The refusal of a text nested deeper than `max_depth`.
std::string json_too_deep_text(std::size_t max_depth = max_json_depth);

// Parses outside JSON text, refusing input nested deeper than `max_depth`
// levels of objects and arrays before building anything that deep.
Result<Json> parse_json(std::string_view text, std::size_t max_depth = max_json_depth);

// JSON from another machine: within the same depth, with keys given twice noted
// and error texts that name only a byte position, never the content.
struct CheckedJson {
    Json value;
    bool duplicate_key = false;  // some object repeats a key (the last one is kept)
};
Result<CheckedJson> parse_checked_json(std::string_view text);

// The same JSON text with every escaped lone surrogate ("\ud800" without its pair,
// which the reader refuses) written as U+FFFD, so a call can still be told by its id.
std::string replace_lone_surrogates(std::string_view text);

// The text under `key` of a top-level object, read without building the rest
// of the value; empty when there is none. Fails on malformed or too deep input.
Result<std::string> read_top_level_text(std::string_view text, std::string_view key,
                                        std::size_t max_depth = max_json_depth);

}  // namespace kestrine
