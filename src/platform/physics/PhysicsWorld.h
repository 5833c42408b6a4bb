#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Scene.h"
#include "platform/physics/CollisionMatrix.h"
#include "platform/physics/QueryFilter.h"
#include "platform/physics/RaycastHit.h"

namespace physics {

class Collider;
class Rigidbody;

inline constexpr float kGravityY = -9.81f;

// A scene's physics: its bodies and colliders, stepped once per fixed step
// (0.02 s) right after FixedUpdate. Each step:
//   1. poses written from outside since the last step are taken over (a
//      transform write is a teleport; MovePosition/MoveRotation a sweep);
//   2. gravity, forces and the drag law act on dynamic bodies (see DragFactor);
//   3. contacts are solved and bodies move; dynamic bodies write their pose
//      back to their transforms;
//   4. trigger events, then collision events, are sent in a fixed order.
// Enter comes on the first step two colliders touch, Stay on every later step
// they still touch, Exit on the first step they no longer do or when one of
// them leaves the world (disabled, destroyed, returned to a pool); the other
// side gets that Exit at once. Events go to the enabled components of each
// collider's object and, when different, of its body's object. Collisions need
// a dynamic body on one side; trigger events need a body (kinematic will do)
// on one side. Nothing here reads the wall clock; the same inputs give the
// same results, bit for bit.
//
// Queries take over transform writes at their first call in each frame and
// after each step, and at once after any change made through a collider's or
// a body's setters; SyncTransforms() takes over transform writes made since.
class PhysicsWorld final : public engine::SceneSystem {
 public:
  // The scene's world, made on first use.
  static PhysicsWorld& Of(engine::Scene& scene);
  static PhysicsWorld* Find(const engine::Scene& scene);

  explicit PhysicsWorld(engine::Scene& scene);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  engine::Vec3 gravity() const { return engine::Vec3(0.0f, kGravityY, 0.0f); }
  // What QueryTriggers::UseGlobal means.
  bool queriesHitTriggers = true;

  const CollisionMatrix& collisionMatrix() const { return matrix_; }
  void IgnoreLayerCollision(int a, int b, bool ignore = true);
  void SetCollisionMatrix(const CollisionMatrix& m);

  // ---- queries ----
  // Rays ignore colliders they start inside. `direction` need not be unit length.
  bool Raycast(const engine::Vec3& origin, const engine::Vec3& direction, RaycastHit& hit,
               float maxDistance = kInfinity, const QueryFilter& filter = {});
  bool Raycast(const engine::Vec3& origin, const engine::Vec3& direction, float maxDistance = kInfinity,
               const QueryFilter& filter = {});
  // Every hit, nearest first.
  std::vector<RaycastHit> RaycastAll(const engine::Vec3& origin, const engine::Vec3& direction,
                                     float maxDistance = kInfinity, const QueryFilter& filter = {});
  // Is anything between start and end?
  bool Linecast(const engine::Vec3& start, const engine::Vec3& end, RaycastHit& hit, const QueryFilter& filter = {});
  bool Linecast(const engine::Vec3& start, const engine::Vec3& end, const QueryFilter& filter = {});
  // A box (half extents, turned by orientation) swept from center along direction.
  // Colliders it overlaps at the start are hits at distance 0 with a point on
  // their surface (unless filter.startOverlaps is off).
  bool BoxCast(const engine::Vec3& center, const engine::Vec3& halfExtents, const engine::Vec3& direction,
               const engine::Quat& orientation, RaycastHit& hit, float maxDistance = kInfinity,
               const QueryFilter& filter = {});
  std::vector<RaycastHit> BoxCastAll(const engine::Vec3& center, const engine::Vec3& halfExtents,
                                     const engine::Vec3& direction, const engine::Quat& orientation,
                                     float maxDistance = kInfinity, const QueryFilter& filter = {});
  // Colliders touching or inside the sphere, in the order they joined the world.
  std::vector<Collider*> OverlapSphere(const engine::Vec3& center, float radius,
                                               const QueryFilter& filter = {});

  // Takes over every transform write made since the last step.
  void SyncTransforms();

  // ---- tests ----
  // Makes a and b count as touching during the next step, whatever their
  // shapes, poses, bodies and layers: a trigger contact when either is a
  // trigger, else a collision at `point` with `normal` pointing towards a
  // and `relativeVelocity` as a sees it (b's minus a's). Inject again every
  // step to keep them touching.
  void InjectContact(Collider& a, Collider& b, const engine::Vec3& point = engine::Vec3(0.0f),
                     const engine::Vec3& normal = engine::Vec3(0.0f, 1.0f, 0.0f),
                     const engine::Vec3& relativeVelocity = engine::Vec3(0.0f));
  void InjectTrigger(Collider& trigger, Collider& other) { InjectContact(trigger, other); }

  // Runs one step at once (the scene does this after every FixedUpdate).
  void Step(float dt = engine::Scene::kFixedDeltaTime);

  size_t bodyCount() const;
  size_t colliderCount() const;
  uint64_t stepCount() const;
  // Pairs touching after the last step (triggers and collisions).
  size_t contactPairCount() const;
  // Rays cast so far (Raycast, RaycastAll, Linecast): what a frame's queries cost.
  uint64_t rayCount() const { return rayCount_; }

  // engine::SceneSystem
  void FixedStep(engine::Scene& scene, float dt) override;
  void SceneLoaded(engine::Scene& scene, const engine::Json& file) override;
  void SceneUnloading(engine::Scene& scene) override;

  struct Impl;

 private:
  friend class Collider;
  friend class Rigidbody;

  // Collider and Rigidbody report to their world through these.
  void AddCollider(Collider& c);
  void RemoveCollider(Collider& c, bool sendExits);
  void ColliderShapeChanged(Collider& c);
  void ColliderFrictionChanged(Collider& c);
  Rigidbody* AttachedBody(const Collider& c);
  void AddBody(Rigidbody& b);
  void RemoveBody(Rigidbody& b);
  void BodyTypeChanged(Rigidbody& b);
  void BodyMassChanged(Rigidbody& b);
  void BodyConstraintsChanged(Rigidbody& b);
  engine::Vec3 BodyVelocity(const Rigidbody& b) const;
  void SetBodyVelocity(Rigidbody& b, const engine::Vec3& v);
  engine::Vec3 BodyAngularVelocity(const Rigidbody& b) const;
  void SetBodyAngularVelocity(Rigidbody& b, const engine::Vec3& w);
  bool BodyPose(const Rigidbody& b, engine::Vec3& p, engine::Quat& q) const;

  engine::Scene& scene_;
  CollisionMatrix matrix_;
  std::unique_ptr<Impl> impl_;
  uint64_t rayCount_ = 0;
};

}  // namespace physics
