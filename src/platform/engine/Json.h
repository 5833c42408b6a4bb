#pragma once
#include <nlohmann/json.hpp>

namespace engine {
// Content keeps the authored key order.
using Json = nlohmann::ordered_json;
}  // namespace engine
