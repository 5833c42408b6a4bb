#pragma once
// The database tree in its stored form. A node is a scalar (text, number,
// bool) or an object of child nodes; there is no null and no empty object, and
// a list is kept as an object whose keys are "0".."n-1". Written values are
// brought into this form by Normalize; readers get lists back from ToPublic.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/backend/Error.h"
#include "platform/backend/Path.h"
#include "platform/backend/Snapshot.h"
#include "platform/engine/Json.h"

namespace backend::tree {

using Node = nlohmann::json;

// A key that is a decimal index without leading zeros ("0", "17").
bool IsIndexKey(std::string_view key, uint64_t* value = nullptr);
// Index keys first, by number; then the other keys by name.
bool KeyLess(const std::string& a, const std::string& b);
std::vector<std::string> SortedKeys(const Node& object);

// The stored form of a written value, or nullopt when it leaves no node.
// `depth` is the depth of the path it is written at.
Outcome<std::optional<Node>> Normalize(const engine::Json& value, size_t depth);
Outcome<std::optional<Node>> Normalize(const Node& value, size_t depth);

// The node at `rel` under `root`, or null.
const Node* Find(const Node* root, const Path& rel, size_t from = 0);
// Puts (or, with nullopt, removes) the node at `rel`; parents left empty go too.
void Put(std::optional<Node>& root, const Path& rel, std::optional<Node> value, size_t from = 0);

// Lists come back as arrays; members in key order.
engine::Json ToPublic(const Node& node);
// "5", "true", a text as it is; objects as compact JSON of ToPublic.
std::string Text(const Node& node);
// A snapshot owning a copy of the node (absent with nullopt).
Snapshot MakeSnapshot(std::string key, std::optional<Node> node);

// About the size of the node's JSON text, without writing it.
size_t ApproxBytes(const Node& node);

// One text for comparing two stored values.
std::string Canonical(const std::optional<Node>& node);

}  // namespace backend::tree
