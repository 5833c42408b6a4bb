/*
 * Gives read access to a copied database tree without exposing its JSON type. MakeSnapshot moves
 * the node into a shared holder, and the snapshots taken from it point into that same tree instead
 * of copying parts of it. A null node pointer stands for absence, so the readers test it first.
 */
#include "platform/backend/Snapshot.h"

#include "platform/backend/Tree.h"

namespace backend {

namespace {
const tree::Node* N(const void* p) { return static_cast<const tree::Node*>(p); }
}  // namespace

Snapshot tree::MakeSnapshot(std::string key, std::optional<Node> node) {
  if (!node) return Snapshot(std::move(key), nullptr, nullptr);
  auto holder = std::make_shared<const Node>(std::move(*node));
  const void* p = holder.get();
  return Snapshot(std::move(key), holder, p);
}

Snapshot Snapshot::child(std::string_view name) const {
  const tree::Node* n = N(node_);
  // A scalar has no members, so asking it for a child gives an absent snapshot that still carries
  // the requested name.
  if (!n || !n->is_object()) return Snapshot(std::string(name), nullptr, nullptr);
  auto it = n->find(std::string(name));
  if (it == n->end()) return Snapshot(std::string(name), nullptr, nullptr);
  // Sharing holder_ lets the child outlive the snapshot it came from.
  return Snapshot(std::string(name), holder_, &*it);
}

bool Snapshot::hasChildren() const {
  const tree::Node* n = N(node_);
  return n && n->is_object() && !n->empty();
}

size_t Snapshot::childrenCount() const {
  const tree::Node* n = N(node_);
  return n && n->is_object() ? n->size() : 0;
}

std::vector<Snapshot> Snapshot::children() const {
  std::vector<Snapshot> out;
  const tree::Node* n = N(node_);
  if (!n || !n->is_object()) return out;
  for (auto& k : tree::SortedKeys(*n)) out.push_back(Snapshot(k, holder_, &n->at(k)));
  return out;
}

engine::Json Snapshot::value() const {
  const tree::Node* n = N(node_);
  return n ? tree::ToPublic(*n) : engine::Json();
}

std::string Snapshot::text() const {
  const tree::Node* n = N(node_);
  return n ? tree::Text(*n) : std::string();
}

}  // namespace backend
