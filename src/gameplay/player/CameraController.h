#pragma once
// The match screen's top-down follow camera: a user-set height above the
// target, an optional look-ahead along the target's motion, and a near plane
// pushed past roofs and walls that stand between the camera and the target.
#include "platform/engine/Camera.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/engine/Transform.h"
#include "platform/physics/LayerMask.h"

namespace gameplay {

class CameraController : public engine::Component {
 public:
  engine::Ref<engine::Transform> target;
  float smoothing = 5;
  float minDistanceCam = 1, maxDistanceCam = 3.5f;
  engine::Vec3 offset{0.0f};
  float distanceCam = 0;
  bool enableLead = false;
  float maxLeadDistance = 2;
  float speedFactor = 0.1f;
  engine::Vec3 lastPosition{0.0f}, velocity{0.0f};  // at the last physics step, and over it
  engine::Ref<engine::Camera> cam;
  physics::LayerMask obstacleLayers;
  float dstance = 0;
  bool _adjustPlane = true;

  static void Fields(engine::FieldTable<CameraController>& t);

  void Start() override;
  void FixedUpdate() override;
  void LateUpdate() override;

  // Bound to the settings panel's look-ahead toggle and camera slider.
  void EnableLead(bool on) { enableLead = on; }
  // Not a number is refused: it would put the camera nowhere for good.
  void ChangeCameraDistnace(float value);

  // The target's velocity over one physics step of stepTime (FixedUpdate passes
  // the scene's): bodies move in physics steps, so a frame may see none or two.
  void MeasureTarget(float stepTime);
  // One follow step with this frame time (LateUpdate passes the scene's).
  void Follow(float frameTime);
  void AdjustNearClipPlane();
  // Where the camera heads this frame, before smoothing.
  engine::Vec3 DesiredPosition() const;

 private:
  // The target the velocity was last measured on: a new one starts afresh.
  // A Ref, so an object recycled by a pool and handed back counts as new.
  engine::Ref<engine::Transform> measured_;
  // A target not measured before starts afresh; true when it was new.
  bool Retarget(engine::Transform* t, const engine::Vec3& p);
};

}  // namespace gameplay
