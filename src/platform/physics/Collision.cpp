/*
 * Gives the other object's tag and layer; a null object yields an empty string and 0.
 */
#include "platform/physics/Collision.h"

namespace physics {

using namespace engine;

const std::string& Collision::tag() const {
  static const std::string kNone;
  return gameObject ? gameObject->tag() : kNone;
}

int Collision::layer() const { return gameObject ? gameObject->layer() : 0; }

}  // namespace physics
