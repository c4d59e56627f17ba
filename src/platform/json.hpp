#pragma once
// JSON values of the host. Objects keep their keys in the order they were
// written, since records reach the pages in their field order.

#include <nlohmann/json.hpp>
#include <optional>

namespace kestrine {

using Json = nlohmann::ordered_json;

// An absent value is written as null, so every record keeps all its fields.
template <class T>
Json json_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

}  // namespace kestrine
