/*
 * Splits the follow camera over two clocks: FixedUpdate measures the target's velocity per physics
 * step, and LateUpdate moves the camera toward a point built from the target's position, the
 * height setting and the look-ahead. Both go through Retarget, so whichever runs first after a
 * change of target resets the speed. Follow adjusts the near plane before it moves the camera, so
 * the plane is worked out from the position the camera had before this frame's move.
 */
#include "gameplay/player/CameraController.h"

#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/physics/PhysicsWorld.h"

namespace gameplay {

void CameraController::Fields(engine::FieldTable<CameraController>& t) {
  t.field("target", &CameraController::target)
      .field("smoothing", &CameraController::smoothing)
      .field("minDistanceCam", &CameraController::minDistanceCam)
      .field("maxDistanceCam", &CameraController::maxDistanceCam)
      .field("offset", &CameraController::offset)
      .field("distanceCam", &CameraController::distanceCam)
      .field("enableLead", &CameraController::enableLead)
      .field("maxLeadDistance", &CameraController::maxLeadDistance)
      .field("speedFactor", &CameraController::speedFactor)
      .field("cam", &CameraController::cam)
      .field("obstacleLayers", &CameraController::obstacleLayers)
      .field("_adjustPlane", &CameraController::_adjustPlane);
}

void CameraController::Start() {
  // A camera assigned beforehand is kept; an empty reference falls back to the one on this object.
  if (!cam) cam = GetComponent<engine::Camera>();
}

void CameraController::FixedUpdate() { MeasureTarget(scene().fixedDeltaTime()); }

void CameraController::LateUpdate() { Follow(scene().deltaTime()); }

void CameraController::ChangeCameraDistnace(float value) {
  if (!std::isfinite(value)) {
    engine::LogError("CameraController: camera height setting {0} refused", value);
    return;
  }
  distanceCam = value;
}

bool CameraController::Retarget(engine::Transform* t, const engine::Vec3& p) {
  if (t == measured_.get()) return false;
  // A new target (spawn, the killer after a death): no speed measured yet,
  // or the old target's last position would throw the look-ahead across the map.
  measured_ = t;
  lastPosition = p;
  velocity = engine::Vec3(0.0f);
  return true;
}

void CameraController::MeasureTarget(float stepTime) {
  engine::Transform* t = target.get();
  if (!t) {
    // Forgetting the measured target makes even the same object count as new when it is assigned
    // again, so the gap is not read as speed.
    measured_ = nullptr;
    return;
  }
  engine::Vec3 p = t->position();
  // The first sample of a target only stores its position, because a velocity needs two.
  if (!engine::IsFinite(p) || Retarget(t, p)) return;
  if (stepTime > 0 && std::isfinite(stepTime)) {
    engine::Vec3 v = (p - lastPosition) / stepTime;
    if (engine::IsFinite(v)) velocity = v;
  }
  lastPosition = p;
}

void CameraController::Follow(float frameTime) {
  engine::Transform* t = target.get();
  if (!t) {
    measured_ = nullptr;
    return;
  }
  engine::Vec3 p = t->position();
  if (!engine::IsFinite(p)) return;
  Retarget(t, p);
  bool running = frameTime > 0 && std::isfinite(frameTime);
  // A paused frame measures nothing and keeps the last speed; a move made
  // meanwhile (a teleport) is not taken for speed by the next step.
  if (!running) lastPosition = p;

  AdjustNearClipPlane();

  if (!running) return;
  engine::Vec3 desired = DesiredPosition();
  // One bad value must not leave the camera lost for the rest of the match.
  if (!engine::IsFinite(desired)) return;
  // With the default smoothing of 5, a frame of 0.02 s covers a tenth of the remaining distance;
  // from 0.2 s up the clamp puts the camera on the goal without overshooting.
  transform().SetPosition(engine::Lerp(transform().position(), desired, engine::Clamp01(smoothing * frameTime)));
}

engine::Vec3 CameraController::DesiredPosition() const {
  engine::Vec3 p = target ? target->position() : lastPosition;
  // distanceCam is a share from 0 to 1 between the two heights: with the defaults 1 and 3.5, a
  // setting of 0.5 gives 2.25 above the target.
  engine::Vec3 d(p.x + offset.x, p.y + engine::Lerp(minDistanceCam, maxDistanceCam, engine::Clamp01(distanceCam)),
                 p.z + offset.z);
  if (enableLead) {
    float speed = engine::Magnitude(velocity);
    engine::Vec3 dir = speed > 0.00001f ? velocity / speed : engine::Vec3(0.0f);
    // With the defaults a target moving at 10 units per second is led by 1 unit, and from 20 up by
    // the cap of 2.
    float lead = engine::Clamp(speed * speedFactor, 0, maxLeadDistance);
    d.x += dir.x * lead;
    d.z += dir.z * lead;
  }
  return d;
}

void CameraController::AdjustNearClipPlane() {
  engine::Camera* c = cam.get();
  if (!c) return;
  engine::Transform* t = target.get();
  if (!t) return;
  if (!_adjustPlane || t->localPosition().y < 0) {
    // Seated in a car (or adjustment off): the plain near plane.
    if (c->nearClipPlane != 0.1f) c->nearClipPlane = 0.1f;
    return;
  }
  // The line test runs on every fifth frame; in between the plane keeps its last value.
  if (scene().frameCount() % 5 != 0) return;
  engine::Vec3 from = transform().position(), to = t->position();
  physics::RaycastHit hit;
  physics::QueryFilter filter;
  filter.layerMask = obstacleLayers.value;
  // The line ends at the target, whose own collider would otherwise count as an obstacle.
  filter.ignore = &t->gameObject();
  physics::PhysicsWorld* world = physics::PhysicsWorld::Find(scene());
  if (world && world->Linecast(from, to, hit, filter)) {
    // Stops half a unit short of the target, so what stands in between is cut away: a distance of
    // 3.5 gives a plane at 3.
    c->nearClipPlane = engine::Clamp(engine::Distance(from, to) - 0.5f, 0.1f, 10.0f);
    dstance = hit.distance;
  } else {
    c->nearClipPlane = 0.1f;
  }
}

}  // namespace gameplay
