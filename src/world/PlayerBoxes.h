#pragma once
// What the world spawner reads of a player character: the camera boxes its
// phone streams. The character itself lives in the gameplay layer above.
#include "platform/engine/Math.h"

namespace world {

class PlayerBoxes {
 public:
  virtual ~PlayerBoxes() = default;
  // The centre of that phone's boxes (its camera's position).
  virtual engine::Vec3 BoxCentre() const = 0;
  // The ground that phone sees on screen (x, 8, z).
  virtual engine::Vec3 GreenBox() const = 0;
};

}  // namespace world
