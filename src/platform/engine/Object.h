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
// A PartRef checks only that the token is alive: an object's handles to its
// own parts are set once per life (template, Awake) and must outlive reuse.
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

template <class T>
class PartRef;

// Weak, generation-checked handle to a GameObject or a Component.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) { Reset(p); }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : ptr_(o.rawUnchecked()), life_(o.token()), gen_(o.tokenGeneration()) {}
  // The part as it is now: stale once its object goes through the pool again.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const PartRef<U>& o) {
    Reset(o.get());
  }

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

// Weak handle from an object to one of its own parts (itself, one of its
// components, a child or a child's component): live while the part exists,
// also after the whole object went through a pool and came back. Handles held
// from outside the object are Refs, which go stale on reuse.
template <class T>
class PartRef {
 public:
  PartRef() = default;
  PartRef(std::nullptr_t) {}
  PartRef(T* p) { Reset(p); }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  PartRef(const PartRef<U>& o) : ptr_(o.rawUnchecked()), life_(o.token()) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  PartRef(const Ref<U>& o) {
    Reset(o.get());
  }

  PartRef& operator=(T* p) {
    Reset(p);
    return *this;
  }
  void Reset(T* p = nullptr) {
    ptr_ = p;
    if (p)
      life_ = static_cast<const Object*>(p)->lifeToken();
    else
      life_.reset();
  }

  T* get() const { return (life_ && life_->alive) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const PartRef& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }

  T* rawUnchecked() const { return ptr_; }
  const std::shared_ptr<LifeToken>& token() const { return life_; }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<LifeToken> life_;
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

// `fn` tied to `owner` for as long as it exists, pooled and reused or not: for
// listeners an object adds once per life (in Awake) to its own parts.
template <class... Args>
std::function<void(Args...)> WhileExists(const Object& owner, std::function<void(Args...)> fn) {
  return [life = owner.lifeToken(), fn = std::move(fn)](Args... args) {
    if (life->alive && fn) fn(args...);
  };
}

}  // namespace engine
