#include "world/NPCSpawner.h"

#include <cmath>

#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace world {

// Everything it uses so far is found or measured at run time.
void NPCSpawner::Fields(engine::FieldTable<NPCSpawner>&) {}

bool NPCSpawner::IsWaypointInBox(const engine::Vec3& point, const engine::Vec3& centre, const engine::Vec3& size) {
  return centre.x - size.x * 0.5f < point.x && point.x < centre.x + size.x * 0.5f &&
         centre.z - size.z * 0.5f < point.z && point.z < centre.z + size.z * 0.5f;
}

void NPCSpawner::Start() {
  mainCam = GetComponent<engine::Camera>();
  if (!mainCam) engine::LogError("NPCSpawner on '{0}': no camera on this object", gameObject().name());
  screenWidth = client().app().screenWidth;
  screenHeight = client().app().screenHeight;
  UpdateCameraBoxes();
}

void NPCSpawner::Update() { UpdateCameraBoxes(); }

void NPCSpawner::UpdateCameraBoxes() {
  engine::Camera* cam = mainCam.get();
  if (!cam) return;
  engine::Vec3 pos = cam->transform().position();
  float h = std::fabs(pos.y);
  engine::Vec3 a = cam->ScreenToWorldPoint({0.0f, 0.0f, h});
  engine::Vec3 b = cam->ScreenToWorldPoint({float(screenWidth), float(screenHeight), h});
  greenBoxSize = {b.x - a.x, kBoxHeight, b.z - a.z};
  yellowBoxSize = {b.x - a.x + kYellowMargin, kBoxHeight, b.z - a.z + kYellowMargin};
  camPos = pos;
}

}  // namespace world
