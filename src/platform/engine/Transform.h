#pragma once
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Math.h"

namespace engine {

// Position, rotation and scale relative to the parent; world values are derived.
class Transform final : public Component {
 public:
  Vec3 localPosition() const { return localPos_; }
  Quat localRotation() const { return localRot_; }
  Vec3 localScale() const { return localScale_; }
  void SetLocalPosition(const Vec3& p);
  void SetLocalRotation(const Quat& q);
  void SetLocalScale(const Vec3& s);
  Vec3 localEulerAngles() const { return EulerAngles(localRot_); }
  void SetLocalEulerAngles(const Vec3& deg) { SetLocalRotation(Euler(deg)); }

  Vec3 position() const;
  Quat rotation() const;
  Vec3 lossyScale() const;
  void SetPosition(const Vec3& world);
  void SetRotation(const Quat& world);
  void SetPositionAndRotation(const Vec3& p, const Quat& q);
  Vec3 eulerAngles() const { return EulerAngles(rotation()); }
  void SetEulerAngles(const Vec3& deg) { SetRotation(Euler(deg)); }

  Vec3 forward() const { return Forward(rotation()); }
  Vec3 up() const { return Up(rotation()); }
  Vec3 right() const { return Right(rotation()); }

  Vec3 TransformPoint(const Vec3& local) const;
  Vec3 InverseTransformPoint(const Vec3& world) const;
  Vec3 TransformDirection(const Vec3& local) const { return rotation() * local; }
  Vec3 InverseTransformDirection(const Vec3& world) const { return glm::inverse(rotation()) * world; }
  void Translate(const Vec3& worldDelta) { SetPosition(position() + worldDelta); }
  void Rotate(const Vec3& eulerDeg);  // in local space
  void LookAt(const Vec3& worldTarget, const Vec3& up = Vec3(0, 1, 0));

  Transform* parent() const { return parent_; }
  // Keeps the world pose unless told otherwise. Refuses to make a cycle.
  bool SetParent(Transform* newParent, bool worldPositionStays = true);
  Transform* root();
  int childCount() const { return int(children_.size()); }
  Transform* GetChild(int i) const { return (i >= 0 && i < childCount()) ? children_[size_t(i)] : nullptr; }
  const std::vector<Transform*>& children() const { return children_; }
  // Direct child by name, or a path "a/b/c".
  Transform* Find(std::string_view nameOrPath) const;
  bool IsChildOf(const Transform* t) const;
  int GetSiblingIndex() const;
  void SetAsLastSibling();
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  // Clamped to the siblings there are.
  void SetSiblingIndex(int index);

  // Grows on every write of this transform or an ancestor's; lets systems notice outside moves.
  uint64_t version() const;

 protected:
  bool IsBehaviour() const override { return false; }

 private:
  friend class GameObject;
  friend class Scene;
  Vec3 localPos_{0.0f};
  Quat localRot_{1.0f, 0.0f, 0.0f, 0.0f};
  Vec3 localScale_{1.0f};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  uint64_t version_ = 0;
  void Touch() { ++version_; }
};

}  // namespace engine
