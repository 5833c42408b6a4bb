#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

namespace engine {

// Shared between an object and every Ref to it: a Ref is live while the token
// is alive and still carries the generation it was taken at. Returning an
// object to a pool bumps the generation, so old Refs go stale on reuse.
struct LifeToken {
  uint32_t generation = 0;
  bool alive = true;
};

class Object {
 public:
  Object() : life_(std::make_shared<LifeToken>()) {}
  virtual ~Object() { life_->alive = false; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::shared_ptr<LifeToken>& lifeToken() const { return life_; }
  uint32_t generation() const { return life_->generation; }

 protected:
  friend class GameObject;
  friend class Scene;
  void KillToken() { life_->alive = false; }
  void BumpGeneration() { ++life_->generation; }

 private:
  std::shared_ptr<LifeToken> life_;
};

// Weak, generation-checked handle to a GameObject or a Component.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) { Reset(p); }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : ptr_(o.rawUnchecked()), life_(o.token()), gen_(o.tokenGeneration()) {}

  Ref& operator=(T* p) {
    Reset(p);
    return *this;
  }
  void Reset(T* p = nullptr) {
    ptr_ = p;
    if (p) {
      life_ = static_cast<const Object*>(p)->lifeToken();
      gen_ = life_->generation;
    } else {
      life_.reset();
      gen_ = 0;
    }
  }

  T* get() const { return (life_ && life_->alive && life_->generation == gen_) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }

  // For conversions and containers; do not dereference.
  T* rawUnchecked() const { return ptr_; }
  const std::shared_ptr<LifeToken>& token() const { return life_; }
  uint32_t tokenGeneration() const { return gen_; }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<LifeToken> life_;
  uint32_t gen_ = 0;
};

// `fn` tied to `owner`: once the owner is destroyed (or pooled and reused) the
// returned function does nothing. Listeners that game objects add to widgets
// and triggers outliving them are bound this way.
template <class... Args>
std::function<void(Args...)> WhileAlive(const Object& owner, std::function<void(Args...)> fn) {
  return [life = owner.lifeToken(), gen = owner.generation(), fn = std::move(fn)](Args... args) {
    if (life->alive && life->generation == gen && fn) fn(args...);
  };
}

}  // namespace engine
