/*
 * Keeps a process-wide, mutex-guarded list of shaders, looked up by name; entries are never
 * removed, so returned pointers stay valid as it grows.
 */
#include "platform/engine/Material.h"

#include <deque>
#include <mutex>

namespace engine {

namespace {
struct Shaders {
  std::mutex mu;
  std::deque<Shader> list;  // stable addresses
  Shaders() {
    for (const char* n : {"Sprites/Default", "UI/Default", "Unlit/Texture", "Unlit/Color", "Unlit/Transparent"})
      list.push_back(Shader{n});
  }
};
Shaders& All() {
  static Shaders s;
  return s;
}
}  // namespace

const Shader* Shader::Find(std::string_view name) {
  auto& s = All();
  std::lock_guard lk(s.mu);
  for (auto& sh : s.list)
    if (sh.name == name) return &sh;
  return nullptr;
}

const Shader* Shader::Register(std::string name) {
  // Find locks the same non-recursive mutex, so it must finish before the lock below.
  if (const Shader* s = Find(name)) return s;
  auto& s = All();
  std::lock_guard lk(s.mu);
  s.list.push_back(Shader{std::move(name)});
  return &s.list.back();
}

}  // namespace engine
