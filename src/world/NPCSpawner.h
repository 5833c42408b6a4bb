#pragma once
// The world spawner on the match camera. What stands so far: this client's
// camera boxes, measured every frame, and the box test pedestrians and traffic
// cars use to leave the area around the camera. The ring passes that fill the
// streets come later; the road points the own car starts from are still a
// stand-in list.
#include <vector>

#include "platform/engine/Camera.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "world/Waypoint.h"

namespace world {

class NPCSpawner : public engine::Component {
 public:
  static constexpr float kBoxHeight = 8.0f;
  static constexpr float kYellowMargin = 4.0f;  // the yellow box is the green one widened by this in x and z

  engine::Ref<engine::Camera> mainCam;  // the camera on this object, at start
  int screenWidth = 0, screenHeight = 0;  // at start; not read again
  engine::Vec3 greenBoxSize{0.0f};   // (x, 8, z): the ground visible on screen
  engine::Vec3 yellowBoxSize{0.0f};  // the green box widened by 4 in x and z
  engine::Vec3 camPos{0.0f};         // the centre of both boxes
  std::vector<engine::Ref<Waypoint>> validCarSpawnPoints;  // stand-in until the ring passes

  // Strictly inside the box centred at `centre` with `size`, in x and z only.
  static bool IsWaypointInBox(const engine::Vec3& point, const engine::Vec3& centre, const engine::Vec3& size);

  void Start() override;
  void Update() override;
  // Measures both boxes from the camera; nothing without a camera.
  void UpdateCameraBoxes();

  static void Fields(engine::FieldTable<NPCSpawner>& t);
};

}  // namespace world
