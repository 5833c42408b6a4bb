/*
 * Drives rigid bodies through the fixture's stepped world and checks the velocities they report.
 * One test pushes dynamic bodies off-centre, one moves a kinematic body by its transform alone,
 * and one reads a speed from within a collision event.
 */
#include <cmath>

#include "PhysicsFixture.h"

namespace physics_test {

using physics::DragFactor;
using physics::ForceMode;

class BodyMotion : public PhysicsTest {};

constexpr float kDt = engine::Scene::kFixedDeltaTime;

TEST_F(BodyMotion, AVelocityChangeAtAPointSpinsThroughTheInertia) {
  struct Case {
    const char* name;
    bool sphere;
    float mass;
    Vec3 size;  // box size, or the sphere's radius in x
    float inertiaY;
  };
  const Case cases[] = {
      {"ball of mass 1", true, 1, {0.5f, 0, 0}, 0.4f * 1 * 0.25f},
      {"ball of mass 50: the same spin", true, 50, {0.5f, 0, 0}, 0.4f * 50 * 0.25f},
      {"a car-sized box", false, 1200, {1.4f, 0.3f, 2.9f}, 1200.0f / 12 * (1.4f * 1.4f + 2.9f * 2.9f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    GameObject* go = c.sphere ? Sphere("b", {0, 0, 0}, c.size.x) : Box("b", {0, 0, 0}, c.size);
    auto& rb = Body(go, false, false);
    rb.SetMass(c.mass);
    rb.SetAngularDrag(0);
    Vec3 f(0, 0, 2), at(1, 0, 0);
    rb.AddForceAtPosition(f, at, ForceMode::VelocityChange);
    Step();
    EXPECT_NEAR(rb.velocity().z, 2, 1e-5f) << "the velocity change itself ignores the mass";
    // The spin is the lever arm crossed with the impulse, over the inertia about y. For the ball
    // of mass 1 that is -2 / 0.1 = -20 rad/s; at mass 50 both parts grow fiftyfold, -100 / 5, and
    // the result is the same.
    float want = glm::cross(at, f * c.mass).y / c.inertiaY;
    EXPECT_NEAR(rb.angularVelocity().y, want, std::fabs(want) * 2e-3f);
  }
}

TEST_F(BodyMotion, AKinematicCopyPosedEveryFrameReadsItsMotionsVelocity) {
  GameObject* go = Box("copy", {0, 0, 0}, {1, 1, 1});
  auto& rb = Body(go, true, false);
  const float frame = 1.0f / 60.0f;
  for (int i = 0; i < 5; ++i) client->Step(frame);
  EXPECT_EQ(rb.velocity(), Vec3(0.0f));
  // The transform sync moves it a little every frame, at 6 m/s along x and -3 along z.
  Vec3 p(0.0f);
  for (int i = 0; i < 60; ++i) {
    p += Vec3(6, 0, -3) * frame;
    go->transform().SetPosition(p);
    client->Step(frame);
    // The first three frames go unchecked, which gives the derived velocity time to settle after
    // the rest.
    if (i >= 3) {
      ASSERT_NEAR(rb.velocity().x, 6, 1e-2f) << "frame " << i;
      ASSERT_NEAR(rb.velocity().z, -3, 1e-2f) << "frame " << i;
    }
  }
  // Stood still: no motion, no velocity.
  client->Step(frame);
  client->Step(frame);
  EXPECT_NEAR(glm::length(rb.velocity()), 0, 1e-5f);
  // One jump after a rest is a teleport, not a speed.
  go->transform().SetPosition(p + Vec3(0, 0, 40));
  // Taken as motion, 40 m in one frame of 1/60 s would read as 2,400 m/s.
  client->Step(frame);
  client->Step(frame);
  EXPECT_NEAR(glm::length(rb.velocity()), 0, 1e-5f);
}

// Reads its body's speed in the collision event.
struct SpeedAtImpact : engine::Component {
  physics::Rigidbody* rb = nullptr;
  float before = -1, atEvent = -1;
  // Refreshed every fixed step, and the test's loop stops at the first event, so this keeps the
  // speed going into the impact.
  void FixedUpdate() override { before = rb->speed(); }
  void OnCollisionEnter(const physics::Collision&) override {
    if (atEvent < 0) atEvent = rb->speed();
  }
};

TEST_F(BodyMotion, ACollisionEventReadsTheSpeedAfterTheImpact) {
  Box("wall", {3, 0, 0}, {1, 4, 4});
  GameObject* go = Box("car", {0, 0, 0}, {1, 1, 1});
  auto& rb = Body(go, false, false);
  rb.SetVelocity({12, 0, 0});
  auto& probe = go->AddComponent<SpeedAtImpact>();
  // Must be set before the first Step, as FixedUpdate reads through it unchecked.
  probe.rb = &rb;
  // The faces are 2 m apart, which 12 m/s covers in about 0.17 s; the bound ends the loop if no
  // event comes.
  for (int i = 0; i < 30 && probe.atEvent < 0; ++i) Step();
  ASSERT_GE(probe.atEvent, 0) << "it hit the wall";
  EXPECT_NEAR(probe.before, 12, 1e-3f);
  EXPECT_LT(probe.atEvent, 6) << "the wall has already taken most of the speed";
}

}  // namespace physics_test
