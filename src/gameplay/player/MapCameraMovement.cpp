/*
 * Applies a running drag and then a two-finger pinch to the camera each frame. PanDown stores the
 * world point under the pointer and arms the drag, and PanUp ends it. Zoom raises isZooming while
 * two fingers are down, which holds off both PanDown and Pan; as Pan runs first, it sees the flag
 * from the previous frame.
 */
#include "gameplay/player/MapCameraMovement.h"

#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"

namespace gameplay {

void MapCameraMovement::Fields(engine::FieldTable<MapCameraMovement>& t) {
  t.field("cam", &MapCameraMovement::cam)
      .field("player", &MapCameraMovement::player)
      .field("minZoom", &MapCameraMovement::minZoom)
      .field("maxZoom", &MapCameraMovement::maxZoom)
      .field("zoomSpeed", &MapCameraMovement::zoomSpeed);
}

void MapCameraMovement::Update() {
  Pan();
  Zoom();
}

bool MapCameraMovement::PointerWorld(engine::Vec3& out) const {
  if (!cam) return false;
  const engine::Input& in = client().input();
  engine::Vec2 p = in.touchCount() > 0 ? in.GetTouch(0).position : in.mousePosition();
  out = cam->ScreenToWorldPoint(engine::Vec3(p.x, p.y, 0.0f));
  return engine::IsFinite(out);
}

void MapCameraMovement::PanDown() {
  if (isZooming) return;
  engine::Vec3 w;
  if (!PointerWorld(w)) return;
  _downClick = true;
  dragOrigin = w;
}

void MapCameraMovement::Pan() {
  if (!_downClick || isZooming || !cam) return;
  engine::Vec3 w;
  if (!PointerWorld(w)) return;
  // dragOrigin stays fixed for the whole drag, because moving the camera already changes the world
  // point the pointer maps to.
  cam->transform().Translate(-(w - dragOrigin));
}

void MapCameraMovement::Zoom() {
  const engine::Input& in = client().input();
  if (in.touchCount() != 2) {
    isZooming = false;
    return;
  }
  isZooming = true;
  if (!cam) return;
  const auto& a = in.GetTouch(0);
  const auto& b = in.GetTouch(1);
  // Fingers that were 200 pixels apart and are now 300 apart give -100, so at the default speed
  // the size shrinks by 1 and the view closes in.
  float previous = glm::length((a.position - a.deltaPosition) - (b.position - b.deltaPosition));
  float current = glm::length(a.position - b.position);
  float size = cam->orthographicSize + (previous - current) * zoomSpeed;
  if (!std::isfinite(size)) return;
  cam->orthographicSize = engine::Clamp(size, minZoom, maxZoom);
  previousZoom = cam->orthographicSize;
}

void MapCameraMovement::FindPlayer() {
  if (!player || !cam) return;
  engine::Vec3 p = player->transform().position();
  engine::Transform& ct = cam->transform();
  ct.SetPosition(engine::Vec3(p.x, ct.position().y, p.z));
}

}  // namespace gameplay
