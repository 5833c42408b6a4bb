#pragma once
#include <memory>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/nav/NavTypes.h"

namespace nav {

struct AgentState;
class NavMeshSystem;

// Walks its object along a path on the scene's navigation mesh.
//
// Enabled, it places itself on the nearest mesh point; disabled, it forgets its
// path. Each frame (its Update) it follows its path corridor at `speed` with
// `acceleration`, braking before the end, and crosses off-mesh links on its own
// when `autoTraverseOffMeshLink` is set (otherwise it waits at the link's start
// until CompleteOffMeshLink). When something else moves its transform, it takes
// the new position as its own and plans again to its destination.
class NavMeshAgent : public engine::Component {
 public:
  float speed = 3.5f;
  float angularSpeed = 120.0f;  // degrees per second, about the vertical axis
  float acceleration = 8.0f;
  float stoppingDistance = 0.0f;
  bool autoBraking = true;
  bool autoTraverseOffMeshLink = true;
  bool updatePosition = true;
  bool updateRotation = true;
  float radius = 0.5f;
  float height = 2.0f;
  float baseOffset = 0.0f;  // the object's height above the mesh surface
  int areaMask = kAllAreas;
  bool isStopped = false;   // keeps the path but does not move

  NavMeshAgent();
  ~NavMeshAgent() override;

  bool isOnNavMesh() const;
  bool isOnOffMeshLink() const;
  bool pathPending() const;
  bool hasPath() const;
  NavMeshPathStatus pathStatus() const;
  // The end of the current path, else the requested destination, else where the agent stands.
  Vec3 destination() const;
  // Along the path, links included; 0 without a path, infinity while the first path is pending.
  float remainingDistance() const;
  Vec3 velocity() const;
  Vec3 desiredVelocity() const;
  // Where the agent stands on the mesh (plus baseOffset).
  Vec3 nextPosition() const;
  // The next corner the agent heads for.
  Vec3 steeringTarget() const;
  // The link the agent is on (meaningful while isOnOffMeshLink()).
  OffMeshLinkData currentOffMeshLinkData() const;

  // Asks for a path; false when the agent is not on the mesh or the destination
  // cannot be put on it. The path may be pending for a frame or more.
  bool SetDestination(const Vec3& target);
  // A path from where the agent stands, without following it.
  bool CalculatePath(const Vec3& target, NavMeshPath& path) const;
  void ResetPath();
  void Stop() { isStopped = true; }
  void Resume() { isStopped = false; }
  // Moves the agent to the mesh point nearest to `position`; the destination is kept.
  bool Warp(const Vec3& position);
  // Ends the link at once, at its far end.
  void CompleteOffMeshLink();

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

  static void Fields(engine::FieldTable<NavMeshAgent>& t);

 private:
  friend class NavMeshSystem;
  void Place(const engine::Vec3& at, bool keepDestination);
  void PlaceFromTransform(bool keepDestination);
  bool Plan();
  void StepLink(float dt);
  void StepPath(float dt);
  void WriteTransform();
  void ForgetPath();
  std::unique_ptr<AgentState> st_;
};

}  // namespace nav
