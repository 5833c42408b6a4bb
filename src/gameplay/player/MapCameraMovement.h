#pragma once
// The map screen's orthographic camera: dragged with one finger (the grabbed
// point stays under it), pinch-zoomed with two, and centred on the player by a
// button.
#include "platform/engine/Camera.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"

namespace gameplay {

class MapCameraMovement : public engine::Component {
 public:
  engine::Ref<engine::Camera> cam;
  engine::Vec3 dragOrigin{0.0f};
  bool _downClick = false;
  engine::Ref<engine::GameObject> player;
  float minZoom = 5, maxZoom = 20;
  float zoomSpeed = 0.01f;  // size per pixel of pinch
  bool isZooming = false;
  float previousZoom = 0;

  static void Fields(engine::FieldTable<MapCameraMovement>& t);

  void Update() override;

  void PanDown();
  void PanUp() { _downClick = false; }
  void FindPlayer();
  void Pan();
  void Zoom();

 private:
  // The pointer (the first finger, else the mouse) as a world point.
  bool PointerWorld(engine::Vec3& out) const;
};

}  // namespace gameplay
