/*
 * Converts values between the public JSON form and the stored tree form, and finds, edits and
 * measures nodes in the latter. Normalize brings input into the stored form, Find and Put walk a
 * path through it, and ToPublic turns it back, relying on SortedKeys to recognise lists. Put keeps
 * the rule that no empty object is stored.
 */
#include "platform/backend/Tree.h"

#include <algorithm>
#include <cmath>

namespace backend::tree {

bool IsIndexKey(std::string_view key, uint64_t* value) {
  // Nineteen digits always fit in 64 bits; a longer run of digits counts as a plain name.
  if (key.empty() || key.size() > 19) return false;
  if (key.size() > 1 && key[0] == '0') return false;
  uint64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (value) *value = v;
  return true;
}

bool KeyLess(const std::string& a, const std::string& b) {
  uint64_t x = 0, y = 0;
  bool ia = IsIndexKey(a, &x), ib = IsIndexKey(b, &y);
  if (ia && ib) return x < y;
  // Index keys sort ahead of names, giving "2", "10", "a". Without leading zeros, two different
  // index keys never share a number.
  if (ia != ib) return ia;
  return a < b;
}

std::vector<std::string> SortedKeys(const Node& object) {
  std::vector<std::string> keys;
  if (!object.is_object()) return keys;
  keys.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end(), KeyLess);
  return keys;
}

namespace {

struct Normalizer {
  // The first error stays and ends further work. Run returns nullopt both for an error and for a
  // value that leaves no node, so callers must look here to tell them apart.
  std::optional<Error> error;

  template <class J>
  std::optional<Node> Run(const J& v, size_t depth) {
    if (error) return std::nullopt;
    if (depth > kMaxDepth) {
      error = Error{InvalidData, "Invalid data: nested deeper than " + std::to_string(kMaxDepth) + " levels"};
      return std::nullopt;
    }
    using T = typename J::value_t;
    switch (v.type()) {
      case T::null:
      case T::discarded:
        return std::nullopt;
      case T::boolean:
        return Node(v.template get<bool>());
      case T::number_integer:
        return Node(v.template get<int64_t>());
      case T::number_unsigned:
        return Node(v.template get<uint64_t>());
      case T::number_float: {
        double d = v.template get<double>();
        if (!std::isfinite(d)) {
          error = Error{InvalidData, "Invalid data: a number is not finite"};
          return std::nullopt;
        }
        return Node(d);
      }
      case T::string:
        return Node(v.template get_ref<const std::string&>());
      case T::binary:
        error = Error{InvalidData, "Invalid data: binary values are not stored"};
        return std::nullopt;
      case T::array: {
        Node out = Node::object();
        for (size_t i = 0; i < v.size(); ++i)
          if (auto c = Run(v[i], depth + 1)) out[std::to_string(i)] = std::move(*c);
        if (error || out.empty()) return std::nullopt;
        return out;
      }
      case T::object: {
        Node out = Node::object();
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (auto why = KeyProblem(it.key())) {
            error = Error{InvalidData, "Invalid data: a member name " + *why};
            return std::nullopt;
          }
          if (auto c = Run(it.value(), depth + 1)) out[it.key()] = std::move(*c);
        }
        if (error || out.empty()) return std::nullopt;
        return out;
      }
    }
    return std::nullopt;
  }
};

}  // namespace

Outcome<std::optional<Node>> Normalize(const engine::Json& value, size_t depth) {
  Normalizer n;
  auto node = n.Run(value, depth);
  if (n.error) return Outcome<std::optional<Node>>::Fail(*n.error);
  return Outcome<std::optional<Node>>::Ok(std::move(node));
}

Outcome<std::optional<Node>> Normalize(const Node& value, size_t depth) {
  Normalizer n;
  auto node = n.Run(value, depth);
  if (n.error) return Outcome<std::optional<Node>>::Fail(*n.error);
  return Outcome<std::optional<Node>>::Ok(std::move(node));
}

const Node* Find(const Node* root, const Path& rel, size_t from) {
  const Node* n = root;
  // Segments before `from` are skipped; with none left, the root itself is the result.
  for (size_t i = from; i < rel.size() && n; ++i) {
    if (!n->is_object()) return nullptr;
    auto it = n->find(rel[i]);
    n = it == n->end() ? nullptr : &*it;
  }
  return n;
}

void Put(std::optional<Node>& root, const Path& rel, std::optional<Node> value, size_t from) {
  if (from >= rel.size()) {
    root = std::move(value);
    return;
  }
  if (!value && (!root || !root->is_object())) return;  // nothing there to remove
  // Writing below a scalar replaces that scalar with an object, while a removal there has already
  // returned and left it alone.
  if (!root || !root->is_object()) root = Node::object();
  std::optional<Node> child;
  auto it = root->find(rel[from]);
  // The child is moved out to avoid a copy, so its slot must be filled again or erased after the
  // recursive call.
  if (it != root->end()) child = std::move(*it);
  Put(child, rel, std::move(value), from + 1);
  if (child) (*root)[rel[from]] = std::move(*child);
  else root->erase(rel[from]);
  // Emptiness travels upwards: removing a/b from {"a": {"b": 1}} empties "a", which is erased in
  // turn, and the whole root becomes absent.
  if (root->empty()) root.reset();
}

engine::Json ToPublic(const Node& node) {
  if (!node.is_object()) return engine::Json(node);
  auto keys = SortedKeys(node);
  bool isList = !keys.empty();
  // A list needs exactly the keys 0 to n-1. With "0" and "2" the second comparison fails, and the
  // node comes back as an object.
  for (size_t i = 0; i < keys.size() && isList; ++i) isList = keys[i] == std::to_string(i);
  if (isList) {
    engine::Json a = engine::Json::array();
    for (auto& k : keys) a.push_back(ToPublic(node.at(k)));
    return a;
  }
  engine::Json o = engine::Json::object();
  for (auto& k : keys) o[k] = ToPublic(node.at(k));
  return o;
}

std::string Text(const Node& node) {
  if (node.is_string()) return node.get<std::string>();
  if (node.is_boolean()) return node.get<bool>() ? "true" : "false";
  if (node.is_object()) return ToPublic(node).dump();
  return node.dump();
}

size_t ApproxBytes(const Node& node) {
  if (node.is_string()) return node.get_ref<const std::string&>().size() + 2;
  if (!node.is_object()) return 8;
  size_t n = 2;
  // The 4 covers a member's quotes, colon and comma; other scalars count a flat 8. {"a": 5} gives
  // 2 + 1 + 4 + 8 = 15. Escapes are not counted.
  for (auto it = node.begin(); it != node.end(); ++it) n += it.key().size() + 4 + ApproxBytes(it.value());
  return n;
}

// The node type keeps its members sorted by key, so equal objects give equal text whatever order
// they were built in.
std::string Canonical(const std::optional<Node>& node) { return node ? node->dump() : std::string(); }

}  // namespace backend::tree
