/*
 * Runs a Bullet world behind a scene's colliders and rigidbodies. Registering a component only
 * makes a slot and raises flags; Sync later turns the slots into Bullet objects and takes over
 * poses written to the transforms. A step syncs, applies forces and drag, lets Bullet move the
 * bodies, writes the poses back, and last hands the touching points to the contact tracker and
 * calls the objects' hooks, which may add or remove colliders. Queries sync first when needed,
 * then collect candidates from the broadphase trees and test their exact shapes. Slots live in
 * maps ordered by serial, so loops run in joining order, while components and Bullet objects hold
 * raw pointers to them that must be cleared before a slot is freed.
 */
#include "platform/physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/ColliderShape.h"
#include "platform/physics/Collision.h"
#include "platform/physics/ContactTracker.h"
#include "platform/physics/Rigidbody.h"

namespace physics {

using engine::GameObject;
using engine::Quat;
using engine::Ref;
using engine::Transform;
using engine::Vec3;

namespace {

// Stored as the user index of a Bullet object to tell what its user pointer is: a BodySlot for 1,
// a ColliderSlot for 2. Casts of the pointer depend on this, so both must be set together.
constexpr int kBodyObject = 1;
constexpr int kColliderObject = 2;
// Solid contacts count as touching up to this gap, like a contact offset.
constexpr float kContactOffset = 0.01f;
// The longest ray or sweep: "unlimited" queries stop here.
constexpr float kMaxQueryDistance = 100000.0f;
// Floor for sizes handed to Bullet, so a collider scaled flat to zero still has a shape with some
// volume.
constexpr float kMinExtent = 1e-4f;
// Floor for the mass of a dynamic body. Bullet takes a mass of 0 as immovable, and the force code
// divides by the mass.
constexpr float kMinMass = 1e-7f;

btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
Vec3 ToGl(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
// The component order differs: Bullet's quaternion takes w last, the engine's takes it first.
btQuaternion ToBt(const Quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
Quat ToGl(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }
btTransform ToBt(const Vec3& p, const Quat& q) { return btTransform(ToBt(glm::normalize(q)), ToBt(p)); }

// True for the root itself as well as anything below it. A null root matches nothing, so a query
// without an ignored object skips nobody.
bool IsUnder(const GameObject& go, const GameObject* root) {
  if (!root) return false;
  for (const Transform* t = &go.transform(); t; t = t->parent())
    if (&t->gameObject() == root) return true;
  return false;
}

}  // namespace

struct BodySlot;

// The world's record of one registered collider. A solid under a body lends its shape to that body
// and has no Bullet object; a static collider or a trigger has an object of its own. The slot owns
// the Bullet shape in both cases, so the shape outlives rebuilds of the body.
struct ColliderSlot {
  Collider* col = nullptr;
  Ref<Collider> ref;
  // Joining order and identity in one, drawn from a counter shared with the bodies and not reused.
  // It sorts the attached lists and query results and makes up the pair keys.
  uint64_t serial = 0;
  const CollisionMatrix* matrix = nullptr;
  BodySlot* body = nullptr;
  // The body above must be looked up again. It works only together with the world's attachDirty,
  // which lets ResolveAttachments run at all.
  bool needsAttach = true;
  bool shapeDirty = true;   // dimensions or kind changed: a new Bullet shape
  bool objectDirty = true;  // own object must be (re)made or dropped
  bool localDirty = true;   // pose inside the body must be recomputed
  std::unique_ptr<btConvexShape> shape;
  std::unique_ptr<btCollisionObject> object;  // static colliders and every trigger
  ColliderShape dims;   // shape in its own frame (centre and rotation unused)
  ColliderShape local;  // compound child: shape in the body's frame
  ColliderShape world;  // world pose as of the last sync or step
  Vec3 scale{1.0f};
  // Has two meanings. With an own object it is the transform version last taken over; for a solid
  // in a body it is the collider's transform version minus the body's, so it changes when the two
  // no longer move in step.
  uint64_t version = ~0ull;
  int layer = 0;
  bool trigger = false;
  float friction = 0.6f;

  // Also true when the collider is the body's sole shape and no compound exists; it means "part of
  // the body's shape". It reads the trigger flag, so its answer flips as soon as that flag is
  // changed.
  bool InCompound() const { return body && !trigger; }
};

// The world's record of one rigidbody. The Bullet body may be missing, before the first build or
// after its shape was taken away; velocities then live in the Rigidbody until Rebuild makes a new
// one.
struct BodySlot {
  Rigidbody* rb = nullptr;
  Ref<Rigidbody> ref;
  uint64_t serial = 0;
  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<btCompoundShape> compound;  // null when one collider is the body's shape itself
  std::unique_ptr<btEmptyShape> empty;
  std::vector<ColliderSlot*> attached;  // solids and triggers, by serial
  uint32_t layers = 0;                  // union of the solid colliders' layers
  // Transform version last read from or written to the transform by this world. A different
  // version means that someone else wrote the pose.
  uint64_t version = ~0ull;
  bool kinematic = false;
  bool needsRebuild = true;
  // A kinematic body has been given a target and waits for the step to sweep it there; WriteBack
  // then copies the pose to its transform.
  bool movedByTarget = false;
  // Linear velocity before forces and solver. Contacts report their relative velocity from it,
  // because after the step the solver has already taken the impact out.
  Vec3 preStepVelocity{0.0f};
  // A kinematic body posed by transform writes at consecutive steps (a mirrored
  // copy) reads the velocity of that motion, measured over scene time since
  // poses come at frame rate; a single write after a rest stays a teleport.
  Vec3 motionVelocity{0.0f};
  // Position and scene time of the last measurement; a time of -1 means there is none to measure
  // from.
  Vec3 motionFrom{0.0f};
  double motionTime = -1;
  // Whether a transform write was seen since the last measurement, and whether one was seen in the
  // interval before. Both must hold before a velocity is derived.
  bool poseWritten = false, wasPosed = false;
  // The last pose exchanged with the transform, compared in WriteBack so that a resting body does
  // not touch its transform.
  Vec3 writtenPosition{0.0f};
  Quat writtenRotation{1.0f, 0.0f, 0.0f, 0.0f};
  bool hasSolids = false;
};

namespace {

// What the pair filter needs to know, in one form for bodies and for single colliders.
struct ObjectInfo {
  BodySlot* body = nullptr;
  bool known = false;
  bool trigger = false;
  bool hasBody = false;
  bool dynamic = false;
  bool empty = false;
  uint32_t layers = 0;
};

ObjectInfo Describe(const btCollisionObject* o) {
  ObjectInfo i;
  if (o->getUserIndex() == kBodyObject) {
    auto* b = static_cast<BodySlot*>(o->getUserPointer());
    i.known = true;
    i.body = b;
    i.hasBody = true;
    i.dynamic = !b->kinematic;
    i.layers = b->layers;
    // A body without solids still sits in Bullet with an empty shape, so that it can move; marking
    // it empty keeps it out of all pairs.
    i.empty = !b->hasSolids;
  } else if (o->getUserIndex() == kColliderObject) {
    auto* s = static_cast<ColliderSlot*>(o->getUserPointer());
    i.known = true;
    i.body = s->body;
    i.trigger = s->trigger;
    i.hasBody = s->body != nullptr;
    i.dynamic = s->body && !s->body->kinematic;
    // A layer outside 0 to 31 gives no bit, which also avoids an undefined shift.
    i.layers = (s->layer >= 0 && s->layer < 32) ? 1u << s->layer : 0;
  }
  return i;
}

// Whether two world objects may touch at all: collisions need a dynamic body,
// trigger events a body of any kind, and the layers must meet.
bool MayTouch(const ObjectInfo& a, const ObjectInfo& b, const CollisionMatrix& m) {
  if (!a.known || !b.known || a.empty || b.empty) return false;
  // Parts of one body do not meet each other, triggers included.
  if (a.body && a.body == b.body) return false;
  if (a.trigger || b.trigger) {
    if (!a.hasBody && !b.hasBody) return false;
  } else if (!a.dynamic && !b.dynamic) {
    return false;
  }
  // A body's layers are the union over its solids, so this is a coarse test: solids on layers 3
  // and 5 give 8 + 32 = 40, and a match on either lets the pair through. ChildShapesMayTouch and
  // SlotsMayTouch then decide per collider.
  return m.AnyCollides(a.layers, b.layers);
}

// The rules of MayTouch for two single colliders, with their exact layers instead of a body's
// union. Gather applies it to each contact point.
bool SlotsMayTouch(const ColliderSlot& a, const ColliderSlot& b, const CollisionMatrix& m) {
  if (a.body && a.body == b.body) return false;
  if (a.trigger || b.trigger) {
    if (!a.body && !b.body) return false;
  } else if (!(a.body && !a.body->kinematic) && !(b.body && !b.body->kinematic)) {
    return false;
  }
  return m.Collides(a.layer, b.layer);
}

// Bullet asks this when two bounds begin to overlap and remembers the pair afterwards. A change of
// layer, kind or matrix therefore reaches existing pairs only by taking the objects out and adding
// them again.
struct FilterCallback : btOverlapFilterCallback {
  const CollisionMatrix* matrix = nullptr;
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    if (!o0 || !o1) return false;
    return MayTouch(Describe(o0), Describe(o1), *matrix);
  }
};

// Children of compound bodies meet only where their own layers do.
bool ChildShapesMayTouch(const btCollisionShape* s0, const btCollisionShape* s1) {
  auto* a = static_cast<const ColliderSlot*>(s0->getUserPointer());
  auto* b = static_cast<const ColliderSlot*>(s1->getUserPointer());
  // UpdateDims puts the slot into the shape's user pointer. A shape without one cannot be judged
  // here and is let through.
  if (!a || !b) return true;
  return a->matrix->Collides(a->layer, b->layer);
}

// Friction per collider: the mean of the two; nothing bounces.
bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int, const btCollisionObjectWrapper* w1,
                  int, int) {
  // Bullet calls this because the objects carry the custom material flag. It replaces the friction
  // Bullet combined itself: 0.6 against 0.2 gives 0.4.
  auto* a = static_cast<const ColliderSlot*>(w0->getCollisionShape()->getUserPointer());
  auto* b = static_cast<const ColliderSlot*>(w1->getCollisionShape()->getUserPointer());
  if (a && b) cp.m_combinedFriction = (a->friction + b->friction) * 0.5f;
  cp.m_combinedRestitution = 0;
  return true;
}

// These hooks are globals of Bullet, shared by all worlds in the process. The functions hold no
// state of their own and reach the right matrix through the slot, so setting them again for
// another world changes nothing.
void InstallCallbacks() {
  gContactAddedCallback = &ContactAdded;
  gCompoundChildShapePairCallback = &ChildShapesMayTouch;
  gCompoundCompoundChildShapePairCallback = &ChildShapesMayTouch;
}

std::unique_ptr<btConvexShape> MakeBtShape(const ColliderShape& d) {
  std::unique_ptr<btConvexShape> s;
  switch (d.kind) {
    case Collider::Kind::Box: {
      // The margin below follows from these extents: a plate with half height 0.05 gets 0.5 * 0.05
      // = 0.025 instead of 0.04, and one of zero thickness is first raised to 0.0001.
      Vec3 h = glm::max(d.halfExtents, Vec3(kMinExtent));
      auto box = std::make_unique<btBoxShape>(ToBt(h));
      // The default margin would eat thin boxes; keep it inside the box.
      box->setMargin(std::min(0.04f, 0.5f * std::min({h.x, h.y, h.z})));
      s = std::move(box);
      break;
    }
    case Collider::Kind::Sphere:
      s = std::make_unique<btSphereShape>(std::max(d.radius, kMinExtent));
      break;
    case Collider::Kind::Capsule: {
      float r = std::max(d.radius, kMinExtent);
      // Bullet wants the distance between the centres of the two caps, without the radius. A half
      // segment of 0.5 and radius 0.5 give length 1 and a capsule 2 high in all.
      float len = 2.0f * std::max(d.halfSegment, 0.0f);
      if (d.axis == 0)
        s = std::make_unique<btCapsuleShapeX>(r, len);
      else if (d.axis == 2)
        s = std::make_unique<btCapsuleShapeZ>(r, len);
      else
        s = std::make_unique<btCapsuleShape>(r, len);
      break;
    }
  }
  return s;
}

// Stand-in for the box of a box cast.
std::unique_ptr<btBoxShape> MakeQueryBox(const Vec3& halfExtents) {
  // The sign of an extent does not matter: (-1, 2, 0) becomes (1, 2, 0.0001).
  Vec3 h = glm::max(glm::abs(halfExtents), Vec3(kMinExtent));
  auto box = std::make_unique<btBoxShape>(ToBt(h));
  box->setMargin(std::min(0.04f, 0.5f * std::min({h.x, h.y, h.z})));
  return box;
}

// Leaves of the broadphase trees, as collision objects.
struct LeafCollector : btDbvt::ICollide {
  // Must be set before a tree is walked. The leaves are appended unfiltered; Candidates sorts out
  // which colliders count.
  std::vector<const btCollisionObject*>* out = nullptr;
  void Process(const btDbvtNode* leaf) override {
    auto* proxy = static_cast<const btBroadphaseProxy*>(leaf->data);
    out->push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
};

}  // namespace

// Smaller pools than Bullet's defaults: every client's scene has a world of its own.
static btDefaultCollisionConstructionInfo PoolSizes() {
  btDefaultCollisionConstructionInfo info;
  // These are starting sizes, not limits: when a pool is full, Bullet falls back to the heap.
  info.m_defaultMaxPersistentManifoldPoolSize = 1024;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 1024;
  return info;
}

// Waits for the next step. It holds Refs because either collider may be gone by then.
struct PendingInjection {
  Ref<Collider> a, b;
  Vec3 point, normal, relativeVelocity;
};

// The order of the members matters: the dynamics world keeps pointers to the configuration,
// dispatcher, broadphase and solver, so they are declared before it and destroyed after it.
struct PhysicsWorld::Impl {
  PhysicsWorld& owner;
  engine::Scene& scene;
  btDefaultCollisionConfiguration config{PoolSizes()};
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  FilterCallback filter;

  // Ordered by serial, so bodies are built and stepped in the same order for the same joins. The
  // unique_ptr keeps a slot's address fixed while the map changes, which the raw pointers to it
  // need.
  std::map<uint64_t, std::unique_ptr<ColliderSlot>> colliders;
  std::map<uint64_t, std::unique_ptr<BodySlot>> bodies;
  ContactTracker contacts;
  std::vector<PendingInjection> injected;
  uint64_t nextSerial = 1;
  uint64_t steps = 0;
  // Something changed that the next query must sync for, even if it comes in the same frame and
  // step.
  bool dirty = true;
  bool attachDirty = true;
  bool refilterAll = false;
  // While the scene unloads, colliders that leave send no exit events.
  bool unloading = false;
  int addedSinceOptimize = 0;
  int syncedFrame = -1;
  uint64_t syncedStep = ~0ull;
  // Reused by queries (which never call game code, so never nest).
  btAlignedObjectArray<const btDbvtNode*> treeStack;
  std::vector<const btCollisionObject*> scratchObjects;
  std::vector<ColliderSlot*> scratchSlots;

  Impl(PhysicsWorld& o, engine::Scene& s) : owner(o), scene(s) {
    InstallCallbacks();
    // Points at the owner's matrix itself, so a new matrix assigned there is seen without setting
    // this again.
    filter.matrix = &owner.matrix_;
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    world.setGravity(btVector3(0, 0, 0));  // applied by us, with the drag law
    // Sleeping objects do not get their bounds refreshed in a step. Static colliders are kept
    // asleep, so whoever moves one has to update its bounds by hand, as SyncPoses does.
    world.setForceUpdateAllAabbs(false);
    // Without this the solver may shuffle the order of its constraints, and equal input could end
    // in different poses.
    world.getSolverInfo().m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
  }

  ~Impl() {
    // Bullet must let go of every object before any is freed.
    for (auto& [serial, s] : colliders) {
      if (s->object) world.removeCollisionObject(s->object.get());
      // The component may outlive the world; cleared pointers keep it from reaching a freed slot.
      s->col->world_ = nullptr;
      s->col->slot_ = nullptr;
    }
    for (auto& [serial, b] : bodies) {
      if (b->body) world.removeRigidBody(b->body.get());
      b->rb->world_ = nullptr;
      b->rb->slot_ = nullptr;
    }
    colliders.clear();
    bodies.clear();
  }

  static ColliderSlot* SlotOf(const Collider& c) { return static_cast<ColliderSlot*>(c.slot_); }
  static BodySlot* SlotOf(const Rigidbody& b) { return static_cast<BodySlot*>(b.slot_); }

  // ---- structure -------------------------------------------------------

  BodySlot* FindBody(const Collider& c) const {
    // Starts at the collider's own object and takes the first body found upwards. A Rigidbody not
    // registered with this world is passed over, so the collider can belong to one higher up.
    for (const Transform* t = &c.transform(); t; t = t->parent())
      for (auto& comp : t->gameObject().components())
        if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()))
          if (rb->slot_ && rb->world_ == &owner) return SlotOf(*rb);
    return nullptr;
  }

  // The body lets go of the collider's shape before that shape changes or goes.
  void TakeShapeOut(ColliderSlot& s) {
    // From a compound the child is simply removed. When the shape is the body's own, the whole
    // Bullet body has to go, since it would be left pointing at a shape about to be freed. A
    // trigger's shape is in neither place, so for it only the rebuild is asked for.
    BodySlot* b = s.body;
    if (!b || !s.shape) return;
    if (b->compound) {
      b->compound->removeChildShape(s.shape.get());
    } else if (b->body && b->body->getCollisionShape() == s.shape.get()) {
      DropBodyObject(*b);
    }
    b->needsRebuild = true;
  }

  // Out of Bullet until the next rebuild, keeping what it was doing.
  void DropBodyObject(BodySlot& b) {
    if (!b.body) return;
    // Rebuild reads the velocities from here when there is no Bullet body; without the copy the
    // body would stop dead. The pose then comes from the transform.
    b.rb->velocity_ = ToGl(b.body->getLinearVelocity());
    b.rb->angularVelocity_ = ToGl(b.body->getAngularVelocity());
    RemoveBodyObject(b);
    b.needsRebuild = true;
  }

  void DetachFromBody(ColliderSlot& s) {
    BodySlot* b = s.body;
    if (!b) return;
    // Has to come first, because it finds the body through the slot's pointer, which is cleared
    // below.
    TakeShapeOut(s);
    std::erase(b->attached, &s);
    b->needsRebuild = true;
    s.body = nullptr;
    s.objectDirty = true;
    s.localDirty = true;
  }

  void AttachToBody(ColliderSlot& s, BodySlot* b) {
    s.body = b;
    s.objectDirty = true;
    s.localDirty = true;
    if (!b) return;
    // Kept sorted by serial, so the children of the compound come in the same order whatever order
    // the colliders were attached in.
    auto it = std::lower_bound(b->attached.begin(), b->attached.end(), &s,
                               [](ColliderSlot* x, ColliderSlot* y) { return x->serial < y->serial; });
    b->attached.insert(it, &s);
    b->needsRebuild = true;
  }

  void ResolveAttachments() {
    if (!attachDirty) return;
    attachDirty = false;
    for (auto& [serial, s] : colliders) {
      if (!s->needsAttach) continue;
      s->needsAttach = false;
      BodySlot* nb = FindBody(*s->col);
      // The same body as before costs nothing. This is common after AddBody, which marks the
      // colliders of a whole subtree.
      if (nb == s->body) continue;
      DetachFromBody(*s);
      AttachToBody(*s, nb);
    }
  }

  void RemoveOwnObject(ColliderSlot& s) {
    if (!s.object) return;
    // The shape stays with the slot and can be used for the next object.
    world.removeCollisionObject(s.object.get());
    s.object.reset();
  }

  void RemoveBodyObject(BodySlot& b) {
    if (!b.body) return;
    world.removeRigidBody(b.body.get());
    b.body.reset();
    // Freed only after the body that uses it. The children's shapes are owned by their slots and
    // survive.
    b.compound.reset();
  }

  void UpdateDims(ColliderSlot& s, const Vec3& scale) {
    s.scale = scale;
    s.dims = MakeWorldShape(*s.col, Vec3(0.0f), engine::QuatIdentity(), scale);
    // This frees the old Bullet shape, so no body or object may still use it; Sync sees to that
    // with TakeShapeOut and RemoveOwnObject. The shape is built at the origin, because its pose
    // belongs to the object or the compound child.
    s.shape = MakeBtShape(s.dims);
    s.shape->setUserPointer(&s);
    s.shapeDirty = false;
  }

  ColliderShape WithPose(const ColliderShape& dims, const Vec3& center, const Quat& rotation) {
    ColliderShape w = dims;
    w.center = center;
    w.rotation = rotation;
    return w;
  }

  // The collider's shape in the body's frame, from the transforms as they are.
  void ComputeLocal(ColliderSlot& s) {
    Transform& bt = s.body->rb->transform();
    Transform& ct = s.col->transform();
    // Undoing the body's rotation turns a world offset into one in the body's frame. For a body at
    // x = 5 without rotation, a collider at x = 7 ends up at local x = 2, plus its own centre.
    Quat inv = glm::inverse(bt.rotation());
    ColliderShape lw = MakeWorldShape(*s.col, inv * (ct.position() - bt.position()), inv * ct.rotation(), s.scale);
    s.local = lw;
    // If both versions rise by the same amount, as from 12 and 9 to 13 and 10, the difference
    // stays 3 and the child is not computed again. Unsigned wrapping does no harm, since it is
    // only compared for equality.
    s.version = ct.version() - bt.version();
    s.localDirty = false;
  }

  void UpdateChildWorldShapes(BodySlot& b) {
    if (!b.body) return;
    // Uses Bullet's pose, not the transform's, so queries see a move target before it is written
    // back. With the body at (0, 2, 0), turned 90 degrees about y, a local centre (1, 0, 0) lands
    // at (0, 2, -1).
    const btTransform& tr = b.body->getWorldTransform();
    Vec3 p = ToGl(tr.getOrigin());
    Quat q = ToGl(tr.getRotation());
    for (ColliderSlot* s : b.attached)
      if (s->InCompound()) s->world = WithPose(s->dims, p + q * s->local.center, q * s->local.rotation);
  }

  void ApplyFactors(BodySlot& b) {
    Rigidbody& rb = *b.rb;
    // A factor of 0 stops the solver from pushing along that axis. It does not touch a velocity
    // set directly, which is why callers multiply by the factor themselves.
    b.body->setLinearFactor(btVector3(rb.freezePositionX_ ? 0 : 1, rb.freezePositionY_ ? 0 : 1,
                                      rb.freezePositionZ_ ? 0 : 1));
    b.body->setAngularFactor(btVector3(rb.freezeRotationX_ ? 0 : 1, rb.freezeRotationY_ ? 0 : 1,
                                       rb.freezeRotationZ_ ? 0 : 1));
  }

  // Makes the Bullet body anew from the Rigidbody and its attached colliders, carrying over pose
  // and velocity. It leaves the triggers' own objects marked dirty, so RebuildOwnObject must run
  // on them afterwards.
  void Rebuild(BodySlot& b, bool zeroVelocity = false) {
    Rigidbody& rb = *b.rb;
    Transform& t = rb.transform();
    btTransform pose;
    btVector3 lv, av;
    bool had = b.body != nullptr;
    if (had) {
      // An existing body is ahead of the fields in the Rigidbody, so its own state is taken. The
      // recorded transform version is left alone here, so that a write not yet taken over is still
      // noticed by SyncPoses.
      pose = b.body->getWorldTransform();
      lv = b.body->getLinearVelocity();
      av = b.body->getAngularVelocity();
      RemoveBodyObject(b);
    } else {
      pose = ToBt(t.position(), t.rotation());
      lv = ToBt(rb.velocity_);
      av = ToBt(rb.angularVelocity_);
      // The pose comes straight from the transform, so this version counts as read and SyncPoses
      // will not treat it as a fresh write.
      b.version = t.version();
      b.writtenPosition = t.position();
      b.writtenRotation = t.rotation();
    }
    if (zeroVelocity) lv = av = btVector3(0, 0, 0);
    b.kinematic = rb.isKinematic_;
    b.layers = 0;
    b.hasSolids = false;
    std::vector<ColliderSlot*> solids;
    for (ColliderSlot* s : b.attached) {
      if (!s->InCompound()) continue;
      Vec3 scale = s->col->transform().lossyScale();
      if (s->shapeDirty || !s->shape || scale != s->scale) UpdateDims(*s, scale);
      // A collider that was static until now may still have its own object; left in the world, it
      // would collide alongside the body.
      RemoveOwnObject(*s);
      s->objectDirty = false;
      if (s->layer >= 0 && s->layer < 32) b.layers |= 1u << s->layer;
      solids.push_back(s);
    }
    b.hasSolids = !solids.empty();
    btCollisionShape* shape = nullptr;
    // One collider centred on the body's own object is the body's shape as it is: no compound.
    if (solids.size() == 1 && &solids[0]->col->gameObject() == &rb.gameObject() &&
        solids[0]->col->center() == Vec3(0.0f)) {
      // With the same object and no offset the local pose is the identity. Collider and body share
      // one transform, so the version difference is 0.
      ColliderSlot& s = *solids[0];
      s.local = WithPose(s.dims, Vec3(0.0f), engine::QuatIdentity());
      s.version = 0;
      s.localDirty = false;
      shape = s.shape.get();
    } else if (b.hasSolids) {
      b.compound = std::make_unique<btCompoundShape>(false);
      for (ColliderSlot* s : solids) {
        ComputeLocal(*s);
        b.compound->addChildShape(ToBt(s->local.center, s->local.rotation), s->shape.get());
      }
      shape = b.compound.get();
    } else {
      if (!b.empty) b.empty = std::make_unique<btEmptyShape>();
      shape = b.empty.get();
    }
    // Bullet requires a mass of 0 for kinematic bodies.
    float mass = b.kinematic ? 0.0f : std::max(rb.mass_, kMinMass);
    btVector3 inertia(0, 0, 0);
    if (!b.kinematic) {
      // Bullet's empty shape cannot work out an inertia, so a body without solids needs one made
      // up. For a ball it is 2/5 * m * r * r, here 0.1 * m, so a mass of 2 gives 0.2 on each axis.
      if (b.hasSolids)
        shape->calculateLocalInertia(mass, inertia);
      else
        inertia = btVector3(1, 1, 1) * (0.1f * mass);  // a solid ball of radius 0.5
    }
    // Without a motion state Bullet keeps the pose in the body alone; WriteBack copies it to the
    // transform.
    btRigidBody::btRigidBodyConstructionInfo ci(mass, nullptr, shape, inertia);
    ci.m_startWorldTransform = pose;
    ci.m_friction = 0.5f;
    ci.m_restitution = 0;
    // Bullet's damping stays off because ApplyForcesAndDrag applies the drag itself; both together
    // would slow the body twice.
    ci.m_linearDamping = 0;
    ci.m_angularDamping = 0;
    ci.m_linearSleepingThreshold = 0;
    ci.m_angularSleepingThreshold = 0;
    b.body = std::make_unique<btRigidBody>(ci);
    btRigidBody& body = *b.body;
    int flags = body.getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    // A mass of 0 made Bullet mark the body as static, which has to be undone before it can count
    // as kinematic.
    if (b.kinematic) flags = (flags & ~btCollisionObject::CF_STATIC_OBJECT) | btCollisionObject::CF_KINEMATIC_OBJECT;
    body.setCollisionFlags(flags);
    body.setFlags(BT_DISABLE_WORLD_GRAVITY);  // and no gyroscopic terms
    body.setGravity(btVector3(0, 0, 0));
    // The body must not fall asleep, since velocities are set directly in every step and would not
    // wake it.
    body.setActivationState(DISABLE_DEACTIVATION);
    body.setUserPointer(&b);
    body.setUserIndex(kBodyObject);
    ApplyFactors(b);
    // Needs the factors just applied, so that an axis frozen since the last build does not keep
    // its old speed.
    body.setLinearVelocity(lv * body.getLinearFactor());
    body.setAngularVelocity(av * body.getAngularFactor());
    body.setInterpolationWorldTransform(pose);
    // Adding the body makes the broadphase look for overlaps at once, and that calls the filter.
    // The user pointer, user index, layers and kinematic flag must all be right before this line.
    // Both masks are open because the filter alone decides.
    world.addRigidBody(&body, btBroadphaseProxy::AllFilter, btBroadphaseProxy::AllFilter);
    ++addedSinceOptimize;
    b.needsRebuild = false;
    UpdateChildWorldShapes(b);
    // Triggers ride along as their own objects, kinematic now that there is a body.
    for (ColliderSlot* s : b.attached)
      if (!s->InCompound()) s->objectDirty = true;
  }

  void RebuildOwnObject(ColliderSlot& s) {
    RemoveOwnObject(s);
    s.objectDirty = false;
    // A solid of a body is represented by the body's object; removing the old one above was all it
    // needed.
    if (s.InCompound()) return;
    Transform& t = s.col->transform();
    Vec3 scale = t.lossyScale();
    if (s.shapeDirty || !s.shape || scale != s.scale) UpdateDims(s, scale);
    s.world = MakeWorldShape(*s.col, t.position(), t.rotation(), s.scale);
    s.version = t.version();
    auto obj = std::make_unique<btCollisionObject>();
    obj->setCollisionShape(s.shape.get());
    obj->setWorldTransform(ToBt(s.world.center, s.world.rotation));
    obj->setInterpolationWorldTransform(obj->getWorldTransform());
    int flags = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    // On a body it is kinematic because it moves with that body; otherwise it is static.
    flags |= s.body ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    // Bullet still finds the contact points, which the trigger events are made from, but the
    // solver pushes nobody.
    if (s.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    obj->setCollisionFlags(flags);
    // Bullet skips a pair when both objects are inactive, so a trigger on a body stays awake to
    // meet static colliders. The static ones sleep and cost no bounds update in a step.
    obj->setActivationState(s.body ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    obj->setFriction(s.friction);
    obj->setRestitution(0);
    obj->setUserPointer(&s);
    obj->setUserIndex(kColliderObject);
    s.object = std::move(obj);
    world.addCollisionObject(s.object.get(), btBroadphaseProxy::AllFilter, btBroadphaseProxy::AllFilter);
    ++addedSinceOptimize;
  }

  // ---- sync --------------------------------------------------------------

  void Sync() {
    // The order of the phases matters. The body decides whether a collider is part of a compound,
    // so attachments come first. Changed fields may then ask for rebuilds. Bodies are built before
    // single objects, because Rebuild marks their triggers dirty. Poses come last, once there are
    // objects to move.
    ResolveAttachments();
    // Taking the objects out and adding them again makes Bullet forget its remembered pairs and
    // ask the filter anew with the changed matrix.
    if (refilterAll) {
      refilterAll = false;
      for (auto& [serial, b] : bodies)
        if (b->body) b->needsRebuild = true;
      for (auto& [serial, s] : colliders)
        if (s->object) s->objectDirty = true;
    }
    // Collider fields, scale and layer.
    for (auto& [serial, sp] : colliders) {
      ColliderSlot& s = *sp;
      Collider& c = *s.col;
      bool trig = c.isTrigger();
      if (trig != s.trigger) {
        s.trigger = trig;
        // The flag has just changed, so InCompound no longer tells where the shape is.
        // TakeShapeOut looks for the shape itself and works in both directions.
        if (s.body) TakeShapeOut(s);
        s.objectDirty = true;
      }
      int layer = c.gameObject().layer();
      if (layer != s.layer) {
        s.layer = layer;
        // The body's layer union has to be formed again, and its pairs filtered with it.
        if (s.InCompound())
          s.body->needsRebuild = true;
        else
          s.objectDirty = true;
      }
      // Scale is polled on each sync and compared exactly, so a scale set on a parent is caught
      // too.
      Vec3 scale = c.transform().lossyScale();
      if (s.shapeDirty || !s.shape || scale != s.scale) {
        if (s.InCompound()) {
          TakeShapeOut(s);
        } else {
          s.objectDirty = true;
        }
        // Has to come before UpdateDims, which frees the shape this object would still be using.
        RemoveOwnObject(s);
        UpdateDims(s, scale);
      }
    }
    for (auto& [serial, b] : bodies)
      if (b->needsRebuild) Rebuild(*b);
    for (auto& [serial, sp] : colliders)
      if (sp->objectDirty) RebuildOwnObject(*sp);
    SyncPoses();
    // Many new objects at once (a scene load, a burst of spawns): rebuild the
    // broadphase trees from the top instead of leaving them as inserted.
    if (addedSinceOptimize >= 32) {
      addedSinceOptimize = 0;
      broadphase.optimize();
    }
  }

  // Takes over poses written from outside: transform writes and move targets.
  void SyncPoses() {
    for (auto& [serial, bp] : bodies) {
      BodySlot& b = *bp;
      if (!b.body) continue;
      Rigidbody& rb = *b.rb;
      Transform& t = rb.transform();
      bool moved = false;
      uint64_t v = t.version();
      // Our own writes record the version they leave behind, so a difference means the pose was
      // set from outside.
      if (v != b.version) {
        btTransform tr = ToBt(t.position(), t.rotation());
        b.body->setWorldTransform(tr);
        // Setting both poses makes it a teleport. If the old one stayed, Bullet would derive a
        // velocity for a kinematic body from the jump. A target still waiting is dropped for the
        // same reason.
        b.body->setInterpolationWorldTransform(tr);
        b.version = v;
        b.writtenPosition = t.position();
        b.writtenRotation = t.rotation();
        b.movedByTarget = false;
        b.poseWritten = true;
        moved = true;
      }
      if (rb.movePosition_ || rb.moveRotation_) {
        // Starts from the body's present pose, so a target for the position alone keeps the
        // rotation, and the other way round. Each target is used once and then cleared.
        btTransform tr = b.body->getWorldTransform();
        if (rb.movePosition_) tr.setOrigin(ToBt(*rb.movePosition_));
        if (rb.moveRotation_) tr.setRotation(ToBt(glm::normalize(*rb.moveRotation_)));
        rb.movePosition_.reset();
        rb.moveRotation_.reset();
        b.body->setWorldTransform(tr);
        // A kinematic body keeps where it was, so the step sweeps it there.
        if (b.kinematic)
          b.movedByTarget = true;
        else
          b.body->setInterpolationWorldTransform(tr);
        moved = true;
      }
      // Children posed anew inside the body (a body of one centred collider has none).
      if (b.compound) {
        uint64_t bodyVersion = t.version();
        for (ColliderSlot* s : b.attached) {
          if (!s->InCompound()) continue;
          uint64_t lv = s->col->transform().version() - bodyVersion;
          if (lv == s->version && !s->localDirty) continue;
          ComputeLocal(*s);
          btCompoundShape& cs = *b.compound;
          // The child is found by its shape, not by a stored index, because removing a child moves
          // the last one into its place.
          for (int i = 0; i < cs.getNumChildShapes(); ++i)
            if (cs.getChildShape(i) == s->shape.get())
              cs.updateChildTransform(i, ToBt(s->local.center, s->local.rotation));
          moved = true;
        }
      }
      if (moved) {
        // Queries find objects by their bounds in the trees, so a moved body would be missed at
        // its new place without this.
        world.updateSingleAabb(b.body.get());
        UpdateChildWorldShapes(b);
      }
    }
    for (auto& [serial, sp] : colliders) {
      ColliderSlot& s = *sp;
      if (!s.object) continue;
      Transform& t = s.col->transform();
      uint64_t v = t.version();
      // Triggers on bodies are handled here as well. When WriteBack moves the body's transform,
      // the second SyncPoses of the step compares their versions and brings them along.
      if (v == s.version) continue;
      s.version = v;
      s.world = MakeWorldShape(*s.col, t.position(), t.rotation(), s.scale);
      s.object->setWorldTransform(ToBt(s.world.center, s.world.rotation));
      world.updateSingleAabb(s.object.get());
    }
  }

  void PrepareQuery() {
    int frame = scene.frameCount();
    // Poses are compared once per frame and step unless dirty is set. Code that moves a transform
    // after that and needs the next query to see it can call SyncTransforms.
    if (dirty || frame != syncedFrame || steps != syncedStep) {
      Sync();
      dirty = false;
      syncedFrame = frame;
      syncedStep = steps;
    }
  }

  // ---- stepping ------------------------------------------------------------

  void ApplyForcesAndDrag(float dt) {
    for (auto& [serial, bp] : bodies) {
      BodySlot& b = *bp;
      Rigidbody& rb = *b.rb;
      if (!b.body) continue;
      btRigidBody& body = *b.body;
      // Recorded for kinematic bodies too, since their contacts need a velocity as well.
      b.preStepVelocity = ToGl(body.getLinearVelocity());
      if (!b.kinematic) {
        float invMass = 1.0f / std::max(rb.mass_, kMinMass);
        Vec3 a = rb.acceleration_ + rb.force_ * invMass;
        if (rb.useGravity_) a.y += kGravityY;
        Vec3 v = ToGl(body.getLinearVelocity());
        // Forces act over dt, while impulses and velocity changes act at once, and drag scales the
        // sum. From rest with force 10, mass 2 and dt 0.02, the force adds 5 * 0.02 = 0.1; an
        // impulse of 4 adds 2 more, giving 2.1 before drag.
        v = (v + a * dt + rb.impulse_ * invMass + rb.velocityChange_) * DragFactor(std::max(rb.drag_, 0.0f), dt);
        body.setLinearVelocity(ToBt(v) * body.getLinearFactor());

        const btMatrix3x3& invI = body.getInvInertiaTensorWorld();
        Vec3 w = ToGl(body.getAngularVelocity());
        // Torque goes through the inverse inertia in world axes, so the same torque turns a long
        // body differently about each axis. Angular acceleration skips the inertia, as plain
        // acceleration skips the mass.
        Vec3 alpha = ToGl(invI * ToBt(rb.torque_)) + rb.angularAcceleration_;
        w = (w + alpha * dt + ToGl(invI * ToBt(rb.angularImpulse_)) + rb.angularVelocityChange_) *
            DragFactor(std::max(rb.angularDrag_, 0.0f), dt);
        body.setAngularVelocity(ToBt(w) * body.getAngularFactor());
      }
      // Cleared for kinematic bodies as well; otherwise what piled up meanwhile would act in one
      // burst when the body becomes dynamic.
      rb.force_ = rb.acceleration_ = rb.impulse_ = rb.velocityChange_ = Vec3(0.0f);
      rb.torque_ = rb.angularAcceleration_ = rb.angularImpulse_ = rb.angularVelocityChange_ = Vec3(0.0f);
    }
  }

  void WriteBack() {
    for (auto& [serial, bp] : bodies) {
      BodySlot& b = *bp;
      if (!b.body) continue;
      // A kinematic body without a target got its pose from the transform, so there is nothing to
      // write back.
      if (!b.kinematic || b.movedByTarget) {
        const btTransform& tr = b.body->getWorldTransform();
        Vec3 p = ToGl(tr.getOrigin());
        Quat q = ToGl(tr.getRotation());
        // The sweep is over. With both poses equal, the next step derives no velocity from it
        // again.
        if (b.kinematic) b.body->setInterpolationWorldTransform(tr);
        b.movedByTarget = false;
        if (p != b.writtenPosition || q != b.writtenRotation) {
          Transform& t = b.rb->transform();
          t.SetPositionAndRotation(p, q);
          // Read after our own write. Otherwise SyncPoses would take it for an outside write and
          // count it as posed motion.
          b.version = t.version();
          b.writtenPosition = p;
          b.writtenRotation = q;
        }
      }
      UpdateChildWorldShapes(b);
    }
  }

  void TrackKinematicMotion() {
    double t = scene.timeAsDouble();
    for (auto& [serial, bp] : bodies) {
      BodySlot& b = *bp;
      // A body that is dynamic, or has no Bullet object, starts afresh, so old samples cannot give
      // a velocity when it turns kinematic later.
      if (!b.body || !b.kinematic) {
        b.motionTime = -1;
        b.motionVelocity = Vec3(0.0f);
        b.poseWritten = b.wasPosed = false;
        continue;
      }
      if (b.motionTime >= 0 && !(t > b.motionTime)) continue;  // a second step in one frame
      Vec3 p = ToGl(b.body->getWorldTransform().getOrigin());
      bool moving = b.poseWritten && b.wasPosed && b.motionTime >= 0;
      // From x = 1.0 at time 2.00 to x = 1.1 at 2.05 this gives 0.1 / 0.05 = 2 units a second. The
      // last position may be old after a rest, which is why the previous interval must have had a
      // write too.
      b.motionVelocity = moving ? (p - b.motionFrom) / float(t - b.motionTime) : Vec3(0.0f);
      if (!engine::IsFinite(b.motionVelocity)) b.motionVelocity = Vec3(0.0f);
      b.wasPosed = b.poseWritten;
      b.poseWritten = false;
      b.motionFrom = p;
      b.motionTime = t;
    }
  }

  void DoStep(float dt) {
    // Comes before the motion is measured, because it is the sync that notices the transform
    // writes.
    Sync();
    TrackKinematicMotion();
    ApplyForcesAndDrag(dt);
    // With no substeps allowed Bullet takes a single step of exactly dt and keeps no leftover time
    // of its own.
    world.stepSimulation(dt, 0, dt);
    // Raised before the hooks run, so a query made inside one sees a new step number and syncs.
    ++steps;
    WriteBack();
    // Triggers on bodies follow at once, so queries until the next step see them in place.
    SyncPoses();
    // The trees should hold the bounds after the step, since the hooks called below may already
    // send queries.
    world.updateAabbs();
    // The first query after the step syncs again: FixedUpdate may move things before the next one.
    GatherAndDeliver();
  }

  // ---- contacts and events ------------------------------------------------

  ColliderSlot* SlotOfObject(const btCollisionObject* o, int index) const {
    // Finds the collider behind a contact point. For a compound the index names the child; for a
    // single collider it is not needed.
    if (o->getUserIndex() == kColliderObject) return static_cast<ColliderSlot*>(o->getUserPointer());
    if (o->getUserIndex() != kBodyObject) return nullptr;
    auto* b = static_cast<BodySlot*>(o->getUserPointer());
    if (!b->hasSolids) return nullptr;
    if (!b->compound) return static_cast<ColliderSlot*>(o->getCollisionShape()->getUserPointer());
    btCompoundShape& cs = *b->compound;
    int n = cs.getNumChildShapes();
    // Bullet may give no usable index. With one child there is no doubt which it is; with more the
    // point cannot be assigned, and Gather skips it.
    if (index < 0 || index >= n) {
      if (n != 1) return nullptr;
      index = 0;
    }
    return static_cast<ColliderSlot*>(cs.getChildShape(index)->getUserPointer());
  }

  // The body's linear velocity alone; spin at the contact point is not included. A collider
  // without a body counts as standing still.
  Vec3 VelocityOf(const ColliderSlot& s) const { return s.body ? s.body->preStepVelocity : Vec3(0.0f); }



  ContactTracker::Side SideOf(ColliderSlot& s) const { return {s.col, s.serial, VelocityOf(s)}; }

  // Every touching point after the step, and the injected ones, to the tracker.
  void Gather() {
    const CollisionMatrix& m = owner.matrix_;
    int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
      btPersistentManifold* mf = dispatcher.getManifoldByIndexInternal(i);
      int count = mf->getNumContacts();
      if (!count) continue;
      const btCollisionObject* o0 = mf->getBody0();
      const btCollisionObject* o1 = mf->getBody1();
      for (int j = 0; j < count; ++j) {
        const btManifoldPoint& pt = mf->getContactPoint(j);
        ColliderSlot* s0 = SlotOfObject(o0, pt.m_index0);
        ColliderSlot* s1 = SlotOfObject(o1, pt.m_index1);
        if (!s0 || !s1 || s0 == s1) continue;
        bool trig = s0->trigger || s1->trigger;
        float d = pt.getDistance();
        // A trigger needs real contact, a solid may have a small gap. A distance of 0.005 counts
        // as a collision, but not as a trigger touch.
        if (trig ? d > 0 : d > kContactOffset) continue;
        // The pair passed the filter by the union of a body's layers; the two colliders at this
        // point may still be on layers that ignore each other.
        if (!SlotsMayTouch(*s0, *s1, m)) continue;
        // Bullet's normal points from body1 to body0.
        Vec3 point = (ToGl(pt.m_positionWorldOnA) + ToGl(pt.m_positionWorldOnB)) * 0.5f;
        contacts.Add(SideOf(*s0), SideOf(*s1), trig, true, point, ToGl(pt.m_normalWorldOnB), d, pt.getAppliedImpulse());
      }
    }
    for (auto& inj : injected) {
      Collider* a = inj.a.get();
      Collider* b = inj.b.get();
      // An injected contact is dropped if either collider has died, left this world or joined
      // another since it was queued. The layer matrix is not consulted for those that remain.
      if (!a || !b || a == b || !SlotOf(*a) || !SlotOf(*b) || a->world_ != &owner || b->world_ != &owner) continue;
      ColliderSlot& sa = *SlotOf(*a);
      ColliderSlot& sb = *SlotOf(*b);
      contacts.AddInjected(SideOf(sa), SideOf(sb), sa.trigger || sb.trigger, inj.point, inj.normal, inj.relativeVelocity);
    }
    injected.clear();
  }

  using Phase = ContactTracker::Phase;

  // A change with Refs in place of raw pointers, because a hook called for one event may destroy a
  // collider named in a later one.
  struct Event {
    PairKey key;
    Phase phase;
    Ref<Collider> lo, hi;
    PairState exitState;  // exits carry the pair as it was last seen
  };

  void GatherAndDeliver() {
    Gather();
    std::vector<ContactTracker::Change> triggerChanges, collisionChanges;
    // The changes of the whole step are settled here, before the first hook runs. What hooks do to
    // the world then affects whether an event is still delivered, but adds none to this list.
    contacts.EndStep(triggerChanges, collisionChanges);
    auto events = [](std::vector<ContactTracker::Change>& changes) {
      std::vector<Event> out;
      out.reserve(changes.size());
      for (auto& c : changes)
        out.push_back({c.key, c.phase, Ref<Collider>(c.lo), Ref<Collider>(c.hi), std::move(c.exitState)});
      return out;
    };
    std::vector<Event> triggers = events(triggerChanges), collisions = events(collisionChanges);
    // All trigger events come before the first collision event, each group in key order.
    for (auto& e : triggers) Deliver(e);
    for (auto& e : collisions) Deliver(e);
  }

  // Still in memory, even if returned to a pool since (its Refs stale).
  static Collider* Existing(const Ref<Collider>& r) {
    return r.token() && r.token()->alive ? r.rawUnchecked() : nullptr;
  }

  void Deliver(Event& e) {
    // The tracker has already forgotten an ended pair, so the event carries its last state, and
    // the pointers in it are refreshed from the Refs.
    if (e.phase == Phase::Exit) {
      // A side pooled by an earlier hook still ends its pair with the other.
      Collider* lo = Existing(e.lo);
      Collider* hi = Existing(e.hi);
      if (!lo || !hi) return;
      e.exitState.lo = lo;
      e.exitState.hi = hi;
      // When one side has gone back to a pool, the other alone is told and the pooled one is
      // passed as departing. If only lo is still valid, toLo is true and hi is the departing side.
      if (!e.lo || !e.hi) {
        SendSide(e.exitState, e.phase, bool(e.lo), e.lo ? hi : lo);
        return;
      }
      SendPair(e.exitState, e.phase, nullptr);
      return;
    }
    Collider* lo = e.lo.get();
    Collider* hi = e.hi.get();
    if (!lo || !hi) return;
    // Someone may have left the world since the step; its pair went with it.
    PairEntry* p = contacts.Find(e.key);
    if (!p) return;
    // Set before the hooks run. If one of them removes a collider, EndPairsOf then finds a pair
    // that has entered and sends the exit; a pair whose enter was not delivered gets none.
    p->st.entered = true;
    if (p->st.trigger) {
      // Trigger hooks receive nothing but the other collider, so the contact list is not copied.
      PairState st;
      st.lo = lo;
      st.hi = hi;
      st.trigger = true;
      SendPair(st, e.phase, nullptr);
    } else {
      PairState st = p->st;  // the pair list may change under the hooks
      SendPair(st, e.phase, nullptr);
    }
  }

  // The objects that hear about a collider's contacts: its own and its body's.
  void Receivers(Collider& c, GameObject* out[2]) {
    // The second place stays null when the body sits on the collider's own object, so its
    // components do not hear the same event twice.
    out[0] = &c.gameObject();
    out[1] = nullptr;
    ColliderSlot* s = SlotOf(c);
    Rigidbody* rb = s && s->body ? s->body->rb : nullptr;
    if (!s) rb = c.attachedRigidbody();
    if (rb && &rb->gameObject() != out[0]) out[1] = &rb->gameObject();
  }

  // Calls fn on each enabled component of an active object; hooks may add
  // components or switch objects off as they go.
  template <class F>
  static void CallHooks(GameObject& go, F&& fn) {
    if (!go.activeInHierarchy()) return;
    Ref<GameObject> alive(&go);
    // Goes by index and reads the size each time round, since a hook that adds a component may
    // move the list in memory.
    for (size_t i = 0; i < go.components().size(); ++i) {
      engine::Component* c = go.components()[i].get();
      if (!c->enabled()) continue;
      fn(*c);
      // The Ref is tested first: if the hook destroyed the object, nothing of it may be touched
      // any more.
      if (!alive || !go.activeInHierarchy()) return;
    }
  }

  Collision MakeCollision(const PairState& st, bool forLo, Collider& self, Collider& other) {
    Collision col;
    col.collider = &other;
    col.gameObject = &other.gameObject();
    col.rigidbody = other.attachedRigidbody();
    col.transform = col.rigidbody ? &col.rigidbody->transform() : &other.transform();
    col.thisCollider = &self;
    // Pair values are stored as lo sees them. For hi the signs turn: a normal of (0, 1, 0) becomes
    // (0, -1, 0), and impulse and relative velocity are reversed alike.
    float sign = forLo ? 1.0f : -1.0f;
    col.relativeVelocity = st.relativeVelocity * sign;
    col.impulse = st.impulse * sign;
    col.contacts.reserve(st.contacts.size());
    for (auto& c : st.contacts) col.contacts.push_back({c.point, c.normal * sign, c.separation, &self, &other});
    return col;
  }

  // To one side of a pair. `departing`: the collider leaving the world, which
  // may be pooled already (its Refs stale) but is alive during the call.
  void SendSide(const PairState& st, Phase phase, bool toLo, Collider* departing) {
    Collider* self = toLo ? st.lo : st.hi;
    Collider* other = departing ? departing : (toLo ? st.hi : st.lo);
    if (!self || !other) return;
    Ref<Collider> selfRef(self), otherRef(other);
    // Checked again before every hook, since an earlier one may have destroyed either side. A
    // departing collider is exempt, because its Ref may be stale while the object still exists.
    auto alive = [&] { return bool(selfRef) && (departing || bool(otherRef)); };
    GameObject* recv[2];
    Receivers(*self, recv);
    if (st.trigger) {
      for (GameObject* go : recv) {
        if (!go || !alive()) continue;
        CallHooks(*go, [&](engine::Component& c) {
          if (!alive()) return;
          if (phase == Phase::Enter)
            c.OnTriggerEnter(*other);
          else if (phase == Phase::Stay)
            c.OnTriggerStay(*other);
          else
            c.OnTriggerExit(*other);
        });
      }
    } else {
      Collision col = MakeCollision(st, toLo, *self, *other);
      for (GameObject* go : recv) {
        if (!go || !alive()) continue;
        CallHooks(*go, [&](engine::Component& c) {
          if (!alive()) return;
          if (phase == Phase::Enter)
            c.OnCollisionEnter(col);
          else if (phase == Phase::Stay)
            c.OnCollisionStay(col);
          else
            c.OnCollisionExit(col);
        });
      }
    }
  }

  void SendPair(const PairState& st, Phase phase, Collider* departing) {
    SendSide(st, phase, true, departing);
    SendSide(st, phase, false, departing);
  }

  // A collider leaves: its pairs end, and the side that stays hears the exit now.
  void EndPairsOf(ColliderSlot& s, bool sendExits) {
    // The pairs leave the tracker before any hook runs, and they do so even when no exits are
    // wanted, because they hold raw pointers to this collider.
    auto ended = contacts.EndPairsOf(s.serial);
    if (!sendExits) return;
    for (auto& [st, survivorIsLo] : ended) SendSide(st, Phase::Exit, survivorIsLo, s.col);
  }

  // ---- queries ---------------------------------------------------------------

  bool Passes(const ColliderSlot& s, const QueryFilter& f) const {
    const Collider& c = *s.col;
    // Layer and trigger flag are read from the component itself, so a change since the last sync
    // already counts. Layer 5 passes if the mask contains 32.
    int layer = c.gameObject().layer();
    if (layer < 0 || layer > 31 || !((f.layerMask >> layer) & 1u)) return false;
    if (c.isTrigger()) {
      bool hit = f.triggers == QueryTriggers::Collide ||
                 (f.triggers == QueryTriggers::UseGlobal && owner.queriesHitTriggers);
      if (!hit) return false;
    }
    if (f.ignore && IsUnder(c.gameObject(), f.ignore)) return false;
    return true;
  }

  void Candidates(const std::vector<const btCollisionObject*>& objs, const QueryFilter& f,
                  std::vector<ColliderSlot*>& out) const {
    for (const btCollisionObject* o : objs) {
      if (o->getUserIndex() == kColliderObject) {
        auto* s = static_cast<ColliderSlot*>(o->getUserPointer());
        if (Passes(*s, f)) out.push_back(s);
      } else if (o->getUserIndex() == kBodyObject) {
        auto* b = static_cast<BodySlot*>(o->getUserPointer());
        // A hit on a body's bounds offers all its solids that pass the filter, though some may be
        // far off. The exact test of each query weeds them out.
        for (ColliderSlot* s : b->attached)
          if (s->InCompound() && Passes(*s, f)) out.push_back(s);
      }
    }
    // The order in the trees depends on their history; sorting by serial gives repeatable results
    // and puts duplicates next to each other for removal.
    std::sort(out.begin(), out.end(), [](ColliderSlot* a, ColliderSlot* b) { return a->serial < b->serial; });
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }

  void AabbCandidates(const Vec3& mn, const Vec3& mx, const QueryFilter& f, std::vector<ColliderSlot*>& out) {
    scratchObjects.clear();
    LeafCollector cb;
    cb.out = &scratchObjects;
    btDbvtVolume volume = btDbvtVolume::FromMM(ToBt(mn), ToBt(mx));
    // The broadphase keeps two trees, one for objects that moved lately and one for those at rest,
    // so both must be searched.
    for (btDbvt& tree : broadphase.m_sets) tree.collideTVNoStackAlloc(tree.m_root, volume, treeStack, cb);
    Candidates(scratchObjects, f, out);
  }

  // Objects whose bounds the ray crosses; a box of extents [boxMin, boxMax]
  // about the ray's point makes it a sweep.
  void RayCandidates(const Vec3& from, const Vec3& dir, float dist, const QueryFilter& f,
                     std::vector<ColliderSlot*>& out, const Vec3& boxMin = Vec3(0.0f),
                     const Vec3& boxMax = Vec3(0.0f)) {
    scratchObjects.clear();
    LeafCollector cb;
    cb.out = &scratchObjects;
    btVector3 d = ToBt(dir), inv;
    unsigned int signs[3];
    for (int i = 0; i < 3; ++i) {
      // A direction component of 0 gets a huge reciprocal instead of a division by zero. The
      // direction must have length 1, since dist is used as the limit along it.
      inv[i] = d[i] == 0 ? btScalar(BT_LARGE_FLOAT) : btScalar(1.0) / d[i];
      signs[i] = inv[i] < 0.0;
    }
    btVector3 a = ToBt(from), b = ToBt(from + dir * dist), bmn = ToBt(boxMin), bmx = ToBt(boxMax);
    for (btDbvt& tree : broadphase.m_sets) tree.rayTestInternal(tree.m_root, a, b, inv, signs, dist, bmn, bmx, treeStack, cb);
    Candidates(scratchObjects, f, out);
  }

  static bool NearerThan(const RaycastHit& a, uint64_t aSerial, const RaycastHit& b, uint64_t bSerial) {
    if (a.distance != b.distance) return a.distance < b.distance;
    return aSerial < bSerial;
  }

  // Every hit of the ray, nearest first (ties: the collider that joined first).
  void RayHits(const Vec3& origin, const Vec3& direction, float maxDistance, const QueryFilter& f,
               std::vector<std::pair<RaycastHit, uint64_t>>& out) {
    if (!engine::IsFinite(origin) || !engine::IsFinite(direction) || std::isnan(maxDistance)) {
      engine::LogError("Physics query with a non-finite origin, direction or distance ignored");
      return;
    }
    float len = glm::length(direction);
    // Written so that a zero direction or a distance of 0 or less ends without a hit. The
    // direction may have any other length; it is normalised and does not stretch the distance.
    if (!(len > 1e-12f) || !(maxDistance > 0)) return;
    Vec3 dir = direction / len;
    float dist = std::min(maxDistance, kMaxQueryDistance);
    PrepareQuery();
    std::vector<ColliderSlot*>& cands = scratchSlots;
    cands.clear();
    RayCandidates(origin, dir, dist, f, cands);
    for (ColliderSlot* s : cands) {
      float t;
      Vec3 n;
      // The precise test uses the collider's own world shape, not Bullet's. As dir has length 1, t
      // is a distance in world units.
      if (!s->world.Raycast(origin, dir, dist, t, n)) continue;
      RaycastHit h;
      h.point = origin + dir * t;
      h.normal = n;
      h.distance = t;
      h.collider = s->col;
      out.emplace_back(h, s->serial);
    }
    std::sort(out.begin(), out.end(),
              [](auto& a, auto& b) { return NearerThan(a.first, a.second, b.first, b.second); });
  }

  void BoxHits(const Vec3& center, const Vec3& halfExtents, const Vec3& direction, const Quat& orientation,
               float maxDistance, const QueryFilter& f, std::vector<std::pair<RaycastHit, uint64_t>>& out) {
    if (!engine::IsFinite(center) || !engine::IsFinite(halfExtents) || !engine::IsFinite(direction) ||
        !engine::IsFinite(orientation) || std::isnan(maxDistance)) {
      engine::LogError("Physics box cast with non-finite arguments ignored");
      return;
    }
    float len = glm::length(direction);
    // Unlike a ray, a box cast without direction is still answered: the distance becomes 0 and
    // only the overlaps at the start are looked for.
    Vec3 dir = len > 1e-12f ? direction / len : Vec3(0.0f);
    float dist = len > 1e-12f ? std::clamp(maxDistance, 0.0f, kMaxQueryDistance) : 0.0f;
    PrepareQuery();
    auto box = MakeQueryBox(halfExtents);
    btTransform from = ToBt(center, orientation);
    btTransform to = ToBt(center + dir * dist, orientation);
    btVector3 startMin, startMax, extMin, extMax;
    box->getAabb(from, startMin, startMax);
    // With the origin left out these are the bounds of the turned box about its own centre, which
    // is what the tree sweep adds to the ray.
    box->getAabb(btTransform(from.getBasis()), extMin, extMax);
    std::vector<ColliderSlot*>& cands = scratchSlots;
    cands.clear();
    if (dist > 0)
      RayCandidates(center, dir, dist, f, cands, ToGl(extMin), ToGl(extMax));
    else
      AabbCandidates(ToGl(startMin), ToGl(startMax), f, cands);
    for (ColliderSlot* s : cands) {
      btTransform tb = ToBt(s->world.center, s->world.rotation);
      btVoronoiSimplexSolver simplex;
      btGjkEpaPenetrationDepthSolver epa;
      btGjkPairDetector gjk(box.get(), s->shape.get(), &simplex, &epa);
      btGjkPairDetector::ClosestPointInput in;
      in.m_transformA = from;
      in.m_transformB = tb;
      btPointCollector pc;
      Vec3 smn, smx;
      s->world.Bounds(smn, smx);
      // The penetration test is costly, so it runs only where the start box and the collider's
      // bounds meet. For the others the sweep below decides.
      bool boundsMeet = glm::all(glm::lessThanEqual(smn, ToGl(startMax))) && glm::all(glm::lessThanEqual(ToGl(startMin), smx));
      if (boundsMeet) gjk.getClosestPoints(in, pc, nullptr);
      bool overlapping = boundsMeet && pc.m_hasResult && pc.m_distance <= 0;
      if (overlapping) {
        // Leaves the collider out altogether: a box starting inside it does not report it further
        // along the sweep either.
        if (!f.startOverlaps) continue;
        RaycastHit h;
        h.point = ToGl(pc.m_pointInWorld);
        h.normal = engine::Normalized(ToGl(pc.m_normalOnBInWorld));
        h.distance = 0;
        h.collider = s->col;
        out.emplace_back(h, s->serial);
        continue;
      }
      if (dist <= 0) continue;
      btVoronoiSimplexSolver simplex2;
      btContinuousConvexCollision cast(box.get(), s->shape.get(), &simplex2, &epa);
      btConvexCast::CastResult r;
      r.m_fraction = 1.0f;
      // The box moves while the collider keeps the same pose at both ends.
      if (!cast.calcTimeOfImpact(from, to, tb, tb, r)) continue;
      if (r.m_fraction < 0 || r.m_fraction > 1) continue;
      RaycastHit h;
      // The fraction is a share of the path: 0.25 of a distance of 8 is a hit at 2.
      h.distance = r.m_fraction * dist;
      h.point = ToGl(r.m_hitPoint);
      Vec3 n = engine::Normalized(ToGl(r.m_normal));
      // The normal should face the incoming box, so one that points along the motion is turned
      // round.
      if (glm::dot(n, dir) > 0) n = -n;
      h.normal = n;
      h.collider = s->col;
      out.emplace_back(h, s->serial);
    }
    std::sort(out.begin(), out.end(),
              [](auto& a, auto& b) { return NearerThan(a.first, a.second, b.first, b.second); });
  }
};

// ---- PhysicsWorld -------------------------------------------------------------

PhysicsWorld& PhysicsWorld::Of(engine::Scene& scene) {
  // Makes the world on first use, whereas Find leaves the scene as it is and gives null.
  if (auto* w = scene.GetSystem<PhysicsWorld>()) return *w;
  return scene.AddSystem<PhysicsWorld>(scene);
}

PhysicsWorld* PhysicsWorld::Find(const engine::Scene& scene) { return scene.GetSystem<PhysicsWorld>(); }

PhysicsWorld::PhysicsWorld(engine::Scene& scene)
    : scene_(scene), matrix_(CollisionMatrix::Game()), impl_(std::make_unique<Impl>(*this, scene)) {}

// Defined here because destroying the unique_ptr needs the full definition of Impl.
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
  // Asking for what already holds is cheap; a real change makes the next sync rebuild all objects.
  if (matrix_.Collides(a, b) == !ignore) return;
  matrix_.SetIgnore(a, b, ignore);
  impl_->refilterAll = true;
  impl_->dirty = true;
}

void PhysicsWorld::SetCollisionMatrix(const CollisionMatrix& m) {
  if (m == matrix_) return;
  matrix_ = m;
  impl_->refilterAll = true;
  impl_->dirty = true;
}

bool PhysicsWorld::Raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance,
                           const QueryFilter& filter) {
  // Counts calls, including those RayHits refuses for their arguments.
  ++rayCount_;
  std::vector<std::pair<RaycastHit, uint64_t>> hits;
  impl_->RayHits(origin, direction, maxDistance, filter, hits);
  if (hits.empty()) {
    hit = RaycastHit{};
    return false;
  }
  hit = hits.front().first;
  return true;
}

bool PhysicsWorld::Raycast(const Vec3& origin, const Vec3& direction, float maxDistance, const QueryFilter& filter) {
  RaycastHit h;
  return Raycast(origin, direction, h, maxDistance, filter);
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(const Vec3& origin, const Vec3& direction, float maxDistance,
                                                 const QueryFilter& filter) {
  ++rayCount_;
  std::vector<std::pair<RaycastHit, uint64_t>> hits;
  impl_->RayHits(origin, direction, maxDistance, filter, hits);
  std::vector<RaycastHit> out;
  out.reserve(hits.size());
  for (auto& h : hits) out.push_back(h.first);
  return out;
}

bool PhysicsWorld::Linecast(const Vec3& start, const Vec3& end, RaycastHit& hit, const QueryFilter& filter) {
  Vec3 d = end - start;
  float len = glm::length(d);
  // Points that coincide give a miss before any ray is counted. The negated test catches a length
  // that is not a number too.
  if (!(len > 0)) {
    hit = RaycastHit{};
    return false;
  }
  return Raycast(start, d, hit, len, filter);
}

bool PhysicsWorld::Linecast(const Vec3& start, const Vec3& end, const QueryFilter& filter) {
  RaycastHit h;
  return Linecast(start, end, h, filter);
}

bool PhysicsWorld::BoxCast(const Vec3& center, const Vec3& halfExtents, const Vec3& direction,
                           const Quat& orientation, RaycastHit& hit, float maxDistance, const QueryFilter& filter) {
  std::vector<std::pair<RaycastHit, uint64_t>> hits;
  impl_->BoxHits(center, halfExtents, direction, orientation, maxDistance, filter, hits);
  if (hits.empty()) {
    hit = RaycastHit{};
    return false;
  }
  hit = hits.front().first;
  return true;
}

std::vector<RaycastHit> PhysicsWorld::BoxCastAll(const Vec3& center, const Vec3& halfExtents, const Vec3& direction,
                                                 const Quat& orientation, float maxDistance,
                                                 const QueryFilter& filter) {
  std::vector<std::pair<RaycastHit, uint64_t>> hits;
  impl_->BoxHits(center, halfExtents, direction, orientation, maxDistance, filter, hits);
  std::vector<RaycastHit> out;
  out.reserve(hits.size());
  for (auto& h : hits) out.push_back(h.first);
  return out;
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(const Vec3& center, float radius, const QueryFilter& filter) {
  std::vector<Collider*> out;
  if (!engine::IsFinite(center) || !std::isfinite(radius)) {
    engine::LogError("Physics sphere overlap with non-finite arguments ignored");
    return out;
  }
  // A radius of 0 is allowed and tests the point itself.
  if (radius < 0) return out;
  impl_->PrepareQuery();
  std::vector<ColliderSlot*>& cands = impl_->scratchSlots;
  cands.clear();
  impl_->AabbCandidates(center - Vec3(radius), center + Vec3(radius), filter, cands);
  // The candidates come from the cube around the sphere, so each is measured. With radius 1, a
  // nearest point at offset (0.9, 0.9, 0) lies in the cube but is about 1.27 away and is left out.
  for (ColliderSlot* s : cands)
    if (glm::length(s->world.ClosestPoint(center) - center) <= radius) out.push_back(s->col);
  return out;
}

void PhysicsWorld::SyncTransforms() {
  // Syncs without asking whether it is needed, then notes frame and step so that the next query
  // does not repeat it.
  impl_->Sync();
  impl_->dirty = false;
  impl_->syncedFrame = scene_.frameCount();
  impl_->syncedStep = impl_->steps;
}

void PhysicsWorld::InjectContact(Collider& a, Collider& b, const Vec3& point, const Vec3& normal,
                                 const Vec3& relativeVelocity) {
  impl_->injected.push_back({Ref<Collider>(&a), Ref<Collider>(&b), point, normal, relativeVelocity});
}

void PhysicsWorld::Step(float dt) {
  // Zero, negative and not-a-number steps do nothing at all; injected contacts stay queued for the
  // next real step.
  if (!(dt > 0)) return;
  impl_->DoStep(dt);
}

void PhysicsWorld::FixedStep(engine::Scene&, float dt) { Step(dt); }

void PhysicsWorld::SceneLoaded(engine::Scene&, const engine::Json&) { impl_->unloading = false; }

void PhysicsWorld::SceneUnloading(engine::Scene&) { impl_->unloading = true; }

size_t PhysicsWorld::bodyCount() const { return impl_->bodies.size(); }
size_t PhysicsWorld::colliderCount() const { return impl_->colliders.size(); }
uint64_t PhysicsWorld::stepCount() const { return impl_->steps; }
size_t PhysicsWorld::contactPairCount() const { return impl_->contacts.pairCount(); }

// ---- registration ---------------------------------------------------------------

void PhysicsWorld::AddCollider(Collider& c) {
  if (c.slot_) return;
  auto s = std::make_unique<ColliderSlot>();
  s->col = &c;
  s->ref = &c;
  s->serial = impl_->nextSerial++;
  s->matrix = &matrix_;
  s->trigger = c.isTrigger();
  s->layer = c.gameObject().layer();
  s->friction = std::max(0.0f, c.friction());
  // Taken before the slot moves into the map; the address stays the same. The new slot already has
  // needsAttach set, so raising attachDirty is enough to find its body.
  c.slot_ = s.get();
  c.world_ = this;
  impl_->colliders.emplace(s->serial, std::move(s));
  impl_->attachDirty = true;
  impl_->dirty = true;
}

void PhysicsWorld::RemoveCollider(Collider& c, bool sendExits) {
  ColliderSlot* s = Impl::SlotOf(c);
  if (!s || c.world_ != this) return;
  // The hooks run while the collider is still registered and may remove it themselves, which is
  // why the slot is fetched again afterwards.
  impl_->EndPairsOf(*s, sendExits && !impl_->unloading);
  // The exits may have removed it already.
  s = Impl::SlotOf(c);
  if (!s) return;
  impl_->RemoveOwnObject(*s);
  if (s->body) {
    BodySlot* b = s->body;
    // Must happen before the slot is erased, since the body would otherwise keep pointing at a
    // freed shape.
    if (s->InCompound()) impl_->TakeShapeOut(*s);
    std::erase(b->attached, s);
    b->needsRebuild = true;
    s->body = nullptr;
  }
  c.slot_ = nullptr;
  c.world_ = nullptr;
  impl_->colliders.erase(s->serial);
  impl_->dirty = true;
}

void PhysicsWorld::ColliderShapeChanged(Collider& c) {
  if (ColliderSlot* s = Impl::SlotOf(c)) {
    // Only marks the shape, so several changes in a row cost one rebuild at the next sync.
    s->shapeDirty = true;
    impl_->dirty = true;
  }
}

void PhysicsWorld::ColliderFrictionChanged(Collider& c) {
  if (ColliderSlot* s = Impl::SlotOf(c)) {
    // No rebuild is needed for a solid in a body, because ContactAdded reads the friction from the
    // slot.
    s->friction = std::max(0.0f, c.friction());
    if (s->object) s->object->setFriction(s->friction);
  }
}

Rigidbody* PhysicsWorld::AttachedBody(const Collider& c) {
  // Settles just the attachments, so the answer is current without building any Bullet object.
  impl_->ResolveAttachments();
  ColliderSlot* s = Impl::SlotOf(c);
  return s && s->body ? s->body->rb : nullptr;
}

void PhysicsWorld::AddBody(Rigidbody& rb) {
  if (rb.slot_) return;
  auto b = std::make_unique<BodySlot>();
  b->rb = &rb;
  b->ref = &rb;
  b->serial = impl_->nextSerial++;
  b->kinematic = rb.isKinematic_;
  rb.slot_ = b.get();
  rb.world_ = this;
  impl_->bodies.emplace(b->serial, std::move(b));
  // Colliders below may now belong to it.
  for (Collider* c : rb.gameObject().GetComponentsInChildren<Collider>())
    if (ColliderSlot* s = Impl::SlotOf(*c)) s->needsAttach = true;
  impl_->attachDirty = true;
  impl_->dirty = true;
}

void PhysicsWorld::RemoveBody(Rigidbody& rb) {
  BodySlot* b = Impl::SlotOf(rb);
  if (!b || rb.world_ != this) return;
  // Keep what it was doing, should it come back.
  if (b->body) {
    rb.velocity_ = ToGl(b->body->getLinearVelocity());
    rb.angularVelocity_ = ToGl(b->body->getAngularVelocity());
  }
  impl_->RemoveBodyObject(*b);
  for (ColliderSlot* s : b->attached) {
    // The colliders stay in the world. At the next sync they join a body further up, or become
    // static if there is none.
    s->body = nullptr;
    s->needsAttach = true;
    s->objectDirty = true;
    s->localDirty = true;
  }
  b->attached.clear();
  rb.slot_ = nullptr;
  rb.world_ = nullptr;
  impl_->bodies.erase(b->serial);
  impl_->attachDirty = true;
  impl_->dirty = true;
}

void PhysicsWorld::BodyTypeChanged(Rigidbody& rb) {
  BodySlot* b = Impl::SlotOf(rb);
  if (!b || b->kinematic == rb.isKinematic_) return;
  bool toDynamic = b->kinematic && !rb.isKinematic_;
  if (b->body) {
    // Done at once instead of at the next sync, so a velocity set right after this call acts on
    // the new kind of body. One that turns dynamic starts at rest.
    impl_->Rebuild(*b, toDynamic);
    for (ColliderSlot* s : b->attached)
      if (s->objectDirty) impl_->RebuildOwnObject(*s);
  } else {
    b->kinematic = rb.isKinematic_;
    if (toDynamic) rb.velocity_ = rb.angularVelocity_ = Vec3(0.0f);
  }
  impl_->dirty = true;
}

void PhysicsWorld::BodyMassChanged(Rigidbody& rb) {
  if (BodySlot* b = Impl::SlotOf(rb)) {
    // The inertia depends on the mass, so the body is built anew; Rebuild keeps its pose and
    // velocity.
    b->needsRebuild = true;
    impl_->dirty = true;
  }
}

void PhysicsWorld::BodyConstraintsChanged(Rigidbody& rb) {
  BodySlot* b = Impl::SlotOf(rb);
  if (!b || !b->body) return;
  impl_->ApplyFactors(*b);
  // The factor alone would let the present speed run on, so the part along a newly frozen axis is
  // removed at once.
  b->body->setLinearVelocity(b->body->getLinearVelocity() * b->body->getLinearFactor());
  b->body->setAngularVelocity(b->body->getAngularVelocity() * b->body->getAngularFactor());
}

Vec3 PhysicsWorld::BodyVelocity(const Rigidbody& rb) const {
  BodySlot* b = Impl::SlotOf(rb);
  // Bullet sees transform writes as teleports and gives such a body no velocity, so the measured
  // one is returned instead.
  if (b && b->body && b->kinematic && b->wasPosed) return b->motionVelocity;
  return b && b->body ? ToGl(b->body->getLinearVelocity()) : rb.velocity_;
}

void PhysicsWorld::SetBodyVelocity(Rigidbody& rb, const Vec3& v) {
  // Kept in the Rigidbody as well, for a body that has no Bullet object yet: Rebuild starts it
  // from this value.
  rb.velocity_ = v;
  BodySlot* b = Impl::SlotOf(rb);
  if (b && b->body) b->body->setLinearVelocity(ToBt(v) * b->body->getLinearFactor());
}

Vec3 PhysicsWorld::BodyAngularVelocity(const Rigidbody& rb) const {
  BodySlot* b = Impl::SlotOf(rb);
  return b && b->body ? ToGl(b->body->getAngularVelocity()) : rb.angularVelocity_;
}

void PhysicsWorld::SetBodyAngularVelocity(Rigidbody& rb, const Vec3& w) {
  rb.angularVelocity_ = w;
  BodySlot* b = Impl::SlotOf(rb);
  if (b && b->body) b->body->setAngularVelocity(ToBt(w) * b->body->getAngularFactor());
}

bool PhysicsWorld::BodyPose(const Rigidbody& rb, Vec3& p, Quat& q) const {
  BodySlot* b = Impl::SlotOf(rb);
  // Without a Bullet body p and q are left untouched, and the caller must look at the result.
  if (!b || !b->body) return false;
  const btTransform& tr = b->body->getWorldTransform();
  p = ToGl(tr.getOrigin());
  q = ToGl(tr.getRotation());
  return true;
}

}  // namespace physics
