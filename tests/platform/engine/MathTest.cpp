// Angles and rotations.
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"

using namespace engine;

namespace {

TEST(MathEdgeTest, EulerAnglesRoundTripIncludingStraightUpAndDown) {
  for (Vec3 e : {Vec3(90, 30, 0), Vec3(-90, 30, 0), Vec3(90, 0, 45), Vec3(270, 10, 20), Vec3(89.9f, 10, 20),
                 Vec3(45, 270, 180), Vec3(0, 0, 0)}) {
    Quat q = Euler(e);
    Quat back = Euler(EulerAngles(q));
    // q and -q are the same rotation, hence fabs. Rotations are compared, not angles, because at
    // 90 degrees of pitch many angle sets give one rotation.
    EXPECT_NEAR(std::fabs(glm::dot(q, back)), 1.0f, 1e-4f) << e.x << " " << e.y << " " << e.z;
  }
}

}  // namespace
