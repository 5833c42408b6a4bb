#pragma once
// The on-screen joystick: a background circle and a handle the finger drags.
// Pointer calls take screen pixels; the background's centre is the object's
// world position (x, y), as screen widgets are placed in pixels. Scripted input
// and tests set the stick directly with SetInput. Hiding the stick keeps its
// input: whoever hides it calls ResetInput.
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"

namespace engine {

class Joystick : public Component {
 public:
  float radius = 100.0f;      // background radius, pixels
  float handleRange = 1.0f;   // how far the handle may travel, in radii
  float deadZone = 0.0f;      // deflections up to this give no input

  // Each in -1..1; the deflection is at most 1 in length.
  float Horizontal() const { return input_.x; }
  float Vertical() const { return input_.y; }
  Vec2 Direction() const { return input_; }
  // Handle offset from the centre, pixels.
  Vec2 handlePosition() const { return handle_; }
  bool held() const { return held_; }

  // As if the finger held the stick at this deflection: longer than 1 is cut to 1,
  // inside the dead zone gives zero; the handle follows.
  void SetInput(float horizontal, float vertical);
  // Zero input, handle centred, finger lifted.
  void ResetInput();

  void OnPointerDown(Vec2 screenPosition);
  void OnDrag(Vec2 screenPosition);
  void OnPointerUp() { ResetInput(); }

  static void Fields(FieldTable<Joystick>& t) {
    t.field("radius", &Joystick::radius).field("handleRange", &Joystick::handleRange).field("deadZone", &Joystick::deadZone);
  }

 private:
  Vec2 input_{0.0f};
  Vec2 handle_{0.0f};
  bool held_ = false;
};

}  // namespace engine
