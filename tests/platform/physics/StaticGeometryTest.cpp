/*
 * Static box colliders are gathered from a scene as world-space boxes and compared with values
 * worked out by hand and with a ray hit. The first test sets up boxes that qualify next to ones
 * that each break a single condition, so the size of the result shows that the filter holds. The
 * second ties the collected boxes to the live physics world.
 */
#include "PhysicsFixture.h"
#include "platform/physics/StaticGeometry.h"

namespace physics_test {

class StaticGeometryTest : public PhysicsTest {};

TEST_F(StaticGeometryTest, CollectsWorldBoxesOfActiveStaticBoxColliders) {
  int build = Layer("Build"), car = Layer("Car");
  GameObject* block = Box("block", {10, 0, 0}, {2, 4, 6}, build);
  // The offset lies along the axis of the turn, so the world centre is simply (10, 0, 0) + (0, 2,
  // 0).
  block->GetComponent<physics::BoxCollider>()->SetCenter({0, 2, 0});
  block->transform().SetRotation(engine::Euler(0, 90, 0));
  block->transform().SetLocalScale({2, 1, 1});
  // A child box under a turned, moved parent.
  GameObject* roof = Box("roof", {0, 0, 0}, {1, 1, 1}, build);
  // Passing false keeps the local values, so the roof takes on its parent's place, turn and scale:
  // its half size becomes (1, 0.5, 0.5).
  roof->transform().SetParent(&block->transform(), false);
  roof->transform().SetLocalPosition({0, 5, 0});

  Box("other layer", {0, 0, 0}, {1, 1, 1}, car);
  Box("trigger", {0, 0, 0}, {1, 1, 1}, build, true);
  Sphere("sphere", {0, 0, 0}, 1, build);
  Box("off", {0, 0, 0}, {1, 1, 1}, build)->SetActive(false);
  Box("disabled", {0, 0, 0}, {1, 1, 1}, build)->GetComponent<physics::BoxCollider>()->SetEnabled(false);
  // A body makes a box non-static whether it sits on the same object, as here, or on a parent, as
  // with the bumper.
  Body(Box("crate", {0, 0, 0}, {1, 1, 1}, build));
  GameObject* carBody = Object("car", {0, 0, 0}, build);
  Body(carBody);
  Box("bumper", {0, 0, 0}, {1, 1, 1}, build)->transform().SetParent(&carBody->transform());

  auto boxes = physics::CollectStaticBoxes(scene(), engine::Layers::GetMask({"Build"}));
  // The order matters too: block is read as the first entry and roof as the second.
  ASSERT_EQ(boxes.size(), 2u);
  const physics::StaticBox& b = boxes[0];
  EXPECT_EQ(b.object, block);
  EXPECT_EQ(b.layer, build);
  // Size scaled by the object's scale; the centre offset turned with it.
  EXPECT_NEAR(glm::length(b.halfExtents - Vec3(2, 2, 3)), 0, 1e-5f);
  EXPECT_NEAR(glm::length(b.center - Vec3(10, 2, 0)), 0, 1e-5f);
  // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1.
  EXPECT_NEAR(std::fabs(glm::dot(b.rotation, engine::Euler(0, 90, 0))), 1, 1e-5f);
  const physics::StaticBox& r = boxes[1];
  EXPECT_EQ(r.object, roof);
  EXPECT_NEAR(glm::length(r.center - Vec3(10, 5, 0)), 0, 1e-5f);
  EXPECT_NEAR(glm::length(r.halfExtents - Vec3(1, 0.5f, 0.5f)), 0, 1e-5f);

  EXPECT_EQ(physics::CollectStaticBoxes(scene(), engine::Layers::GetMask({"Car"})).size(), 1u);
  EXPECT_TRUE(physics::CollectStaticBoxes(scene(), 0).empty());
}

TEST_F(StaticGeometryTest, MatchesWhatRaysHit) {
  GameObject* block = Box("block", {3, 1, -2}, {2, 2, 2}, Layer("Build"));
  block->transform().SetRotation(engine::Euler(0, 30, 0));
  auto boxes = physics::CollectStaticBoxes(scene(), physics::kAllLayers);
  ASSERT_EQ(boxes.size(), 1u);
  physics::RaycastHit hit;
  ASSERT_TRUE(world().Raycast(boxes[0].center + Vec3(0, 10, 0), {0, -1, 0}, hit));
  // A turn about Y keeps the top face level, so the ray meets it at 1 + 1 = 2.
  EXPECT_NEAR(hit.point.y, boxes[0].center.y + boxes[0].halfExtents.y, 1e-5f);
}

}  // namespace physics_test
