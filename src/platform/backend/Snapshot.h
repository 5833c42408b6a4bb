#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Json.h"

namespace backend {

// A read-only copy of one database node as it was when the read completed.
// Children come in key order: index keys by number, then the other keys by name.
class Snapshot {
 public:
  Snapshot() = default;

  bool exists() const { return node_ != nullptr; }
  // The last segment of the path it was read at ("" for the root).
  const std::string& key() const { return key_; }

  // The child of that name; a snapshot that does not exist when there is none.
  Snapshot child(std::string_view name) const;
  bool hasChild(std::string_view name) const { return child(name).exists(); }
  bool hasChildren() const;
  size_t childrenCount() const;
  std::vector<Snapshot> children() const;

  // The value with lists as arrays; null when it does not exist.
  engine::Json value() const;
  // The value as text: "5", "true", a text as stored, an object as compact JSON; "" when absent.
  std::string text() const;

  // Made by the backend.
  Snapshot(std::string key, std::shared_ptr<const void> holder, const void* node)
      : key_(std::move(key)), holder_(std::move(holder)), node_(node) {}

 private:
  std::string key_;
  std::shared_ptr<const void> holder_;  // keeps the copied tree alive
  const void* node_ = nullptr;          // a tree::Node inside it
};

}  // namespace backend
