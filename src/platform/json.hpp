#pragma once
#include <nlohmann/json.hpp>

namespace kestrine {
using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;
}  // namespace kestrine
