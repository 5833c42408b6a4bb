/*
 * Turns a pointer position or direct deflection into a bounded input vector and a handle offset.
 */
#include "platform/engine/Joystick.h"

#include <cmath>

#include "platform/engine/Transform.h"

namespace engine {

void Joystick::SetInput(float h, float v) {
  if (!std::isfinite(h)) h = 0;
  if (!std::isfinite(v)) v = 0;
  Vec2 in(h, v);
  float m = glm::length(in);
  // No rescaling past the dead zone: with deadZone 0.2, 0.3 stays 0.3. An input of (3, 4) becomes
  // (0.6, 0.8).
  if (m <= deadZone || m == 0.0f)
    in = Vec2(0.0f);
  else if (m > 1.0f)
    in /= m;
  input_ = in;
  handle_ = input_ * radius * handleRange;
  held_ = true;
}

void Joystick::ResetInput() {
  input_ = Vec2(0.0f);
  handle_ = Vec2(0.0f);
  held_ = false;
}

void Joystick::OnPointerDown(Vec2 p) { OnDrag(p); }

void Joystick::OnDrag(Vec2 p) {
  Vec3 c = transform().position();
  float r = radius > 0 ? radius : 1.0f;
  SetInput((p.x - c.x) / r, (p.y - c.y) / r);
}

}  // namespace engine
