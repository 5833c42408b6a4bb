/*
 * Setters collect raw state and BeginFrame latches it for the getters, deriving key edges from the
 * raw and previously held sets.
 */
#include "platform/engine/Input.h"

namespace engine {

float Input::GetAxis(std::string_view axis) const {
  auto it = axes_.find(axis);
  return it == axes_.end() ? 0.0f : it->second;
}

const Input::Touch& Input::GetTouch(int i) const {
  static const Touch kNone{};
  if (i < 0 || size_t(i) >= touches_.size()) return kNone;
  return touches_[size_t(i)];
}

void Input::SetKey(std::string key, bool down) {
  if (down) {
    // Only a change counts, so repeated downs are one press.
    if (rawHeld_.insert(key).second) pressedSince_.insert(std::move(key));
  } else if (rawHeld_.erase(key)) {
    releasedSince_.insert(std::move(key));
  }
}

void Input::SetAxis(std::string axis, float value) {
  // Clamp would let NaN through.
  if (!std::isfinite(value)) value = 0;
  rawAxes_[std::move(axis)] = Clamp(value, -1.0f, 1.0f);
}

void Input::SetMousePosition(Vec2 p) {
  // Seen at once (as before) and kept through the next latch.
  if (std::isfinite(p.x) && std::isfinite(p.y)) rawMouse_ = mouse_ = p;
}

void Input::ResetAll() {
  for (auto& k : rawHeld_) releasedSince_.insert(k);
  rawHeld_.clear();
  // A key pressed since the last latch and then reset reports neither press nor release.
  pressedSince_.clear();
  rawAxes_.clear();
  rawTouches_.clear();
}

void Input::BeginFrame(float frameDeltaTime) {
  sources_.Invoke(frameDeltaTime);
  down_.clear();
  up_.clear();
  // Edges need the old held_, so it is overwritten only afterwards.
  for (auto& k : rawHeld_)
    if (!held_.count(k)) down_.insert(k);
  for (auto& k : held_)
    if (!rawHeld_.count(k)) up_.insert(k);
  // Taps shorter than a frame: pressed and released between two latches.
  for (auto& k : pressedSince_) down_.insert(k);
  // A held key released and pressed again between latches reports both edges while GetKey stays
  // true.
  for (auto& k : releasedSince_)
    if (held_.count(k) || pressedSince_.count(k)) up_.insert(k);
  pressedSince_.clear();
  releasedSince_.clear();
  held_ = rawHeld_;
  axes_ = rawAxes_;
  touches_ = rawTouches_;
  mouse_ = rawMouse_;
}

}  // namespace engine
