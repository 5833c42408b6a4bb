#include "platform/engine/Input.h"

namespace engine {

float Input::GetAxis(std::string_view axis) const {
  auto it = axes_.find(axis);
  return it == axes_.end() ? 0.0f : it->second;
}

void Input::SetKey(std::string key, bool down) {
  if (down)
    rawHeld_.insert(std::move(key));
  else
    rawHeld_.erase(key);
}

void Input::SetAxis(std::string axis, float value) {
  if (!std::isfinite(value)) value = 0;
  rawAxes_[std::move(axis)] = Clamp(value, -1.0f, 1.0f);
}

void Input::ResetAll() {
  rawHeld_.clear();
  rawAxes_.clear();
  rawTouches_.clear();
}

void Input::BeginFrame() {
  down_.clear();
  up_.clear();
  for (auto& k : rawHeld_)
    if (!held_.count(k)) down_.insert(k);
  for (auto& k : held_)
    if (!rawHeld_.count(k)) up_.insert(k);
  held_ = rawHeld_;
  axes_ = rawAxes_;
  touches_ = rawTouches_;
}

}  // namespace engine
