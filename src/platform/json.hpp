#pragma once
// JSON values of the host. Objects keep their keys in the order they were
// written, since records reach the pages in their field order.

#include <nlohmann/json.hpp>

namespace kestrine {
using Json = nlohmann::ordered_json;
}  // namespace kestrine
