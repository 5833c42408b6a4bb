/*
 * Checks how bodies move: gravity, drag, forces, kinematic motion, frozen axes, teleports,
 * friction and refused input. The expected values follow the arithmetic of a step: forces and
 * gravity change the velocity, drag scales it, and the resulting velocity moves the body. Forces
 * and the Move calls are therefore followed by a Step before their effect is read. Exact
 * comparisons stand where the test can repeat the same float operations, tolerances where contacts
 * or many steps add rounding.
 */
#include "PhysicsFixture.h"

namespace physics_test {

using physics::DragFactor;
using physics::ForceMode;
using physics::Rigidbody;

class BodyTest : public PhysicsTest {};

constexpr float kDt = engine::Scene::kFixedDeltaTime;

TEST_F(BodyTest, GravityPullsFreeBodiesAtMinus981) {
  EXPECT_EQ(world().gravity(), Vec3(0, -9.81f, 0));
  GameObject* ball = Sphere("ball", {0, 100, 0}, 0.5f);
  auto& rb = Body(ball);
  GameObject* bare = Object("bare", {5, 100, 0});  // a body without colliders falls too
  auto& rb2 = Body(bare);
  Step();
  EXPECT_EQ(rb.velocity().y, -9.81f * kDt);
  EXPECT_FLOAT_EQ(ball->transform().position().y, 100 - 9.81f * kDt * kDt);
  // With this the count is 50 steps: 1 + 2 + ... + 50 = 1275, times 9.81 * 0.0004, is a drop of
  // about 5.
  Step(49);
  // Semi-implicit Euler: y = y0 - g dt^2 n (n + 1) / 2 after n steps.
  EXPECT_NEAR(ball->transform().position().y, 100 - 9.81f * kDt * kDt * 50 * 51 / 2, 1e-3f);
  EXPECT_NEAR(rb.velocity().y, -9.81f, 1e-4f);
  EXPECT_EQ(rb2.velocity(), rb.velocity());
  rb.SetUseGravity(false);
  Vec3 v = rb.velocity();
  Step();
  EXPECT_EQ(rb.velocity(), v);
}

TEST_F(BodyTest, DragLawIsExact) {
  struct Case {
    float drag, angularDrag;
  };
  for (Case c : {Case{0, 0}, Case{0.1f, 0.05f}, Case{2, 0.5f}, Case{50, 10}}) {
    SCOPED_TRACE(c.drag);
    SetUp();
    GameObject* go = Sphere("ball", {0, 0, 0}, 0.5f);
    auto& rb = Body(go);
    rb.SetDrag(c.drag);
    rb.SetAngularDrag(c.angularDrag);
    rb.SetVelocity({10, 0, -4});
    rb.SetAngularVelocity({0, 3, 0});
    // The factor applies once per step: drag 2 gives 1 / 1.04, so a speed of 10 becomes about 9.62
    // and then 9.25.
    float k = DragFactor(c.drag, kDt), ka = DragFactor(c.angularDrag, kDt);
    Step();
    Vec3 v = rb.velocity();
    EXPECT_EQ(v.x, 10 * k);
    EXPECT_EQ(v.y, (-9.81f * kDt) * k);  // gravity acts before the drag
    EXPECT_EQ(v.z, -4 * k);
    EXPECT_EQ(rb.angularVelocity().y, 3 * ka);
    EXPECT_FLOAT_EQ(go->transform().position().x, 10 * k * kDt);
    Step();
    // Written as 10 * k * k because the comparison is exact; squaring k first could round
    // differently.
    EXPECT_EQ(rb.velocity().x, 10 * k * k);
  }
  // What the cars rely on: drag 2 stops a parked car, 0.1 barely touches a driven one.
  EXPECT_FLOAT_EQ(DragFactor(2, kDt), 1 / 1.04f);
  EXPECT_FLOAT_EQ(DragFactor(0.1f, kDt), 1 / 1.002f);
  float speed = 10;
  // 250 steps are 5 seconds, and 10 / 1.04^250 is about 0.00055.
  for (int i = 0; i < 250; ++i) speed *= DragFactor(2, kDt);
  EXPECT_LT(speed, 0.01f);
}

TEST_F(BodyTest, ForceModesActAtTheNextStep) {
  struct Case {
    ForceMode mode;
    float expected;  // velocity after one step for 10 along x on a body of mass 2
  };
  // With a step of 0.02 the results are 0.1, 0.2, 5 and 10: Force and Impulse divide by the mass,
  // Force and Acceleration scale with the time step.
  for (Case c : {Case{ForceMode::Force, 10.0f / 2 * kDt}, Case{ForceMode::Acceleration, 10.0f * kDt},
                 Case{ForceMode::Impulse, 10.0f / 2}, Case{ForceMode::VelocityChange, 10.0f}}) {
    SetUp();
    auto& rb = Body(Sphere("ball", {0, 0, 0}, 0.5f), false, false);
    rb.SetMass(2);
    rb.AddForce({10, 0, 0}, c.mode);
    EXPECT_EQ(rb.velocity(), Vec3(0.0f)) << "nothing happens before the step";
    Step();
    EXPECT_FLOAT_EQ(rb.velocity().x, c.expected);
    Step();
    EXPECT_FLOAT_EQ(rb.velocity().x, c.expected) << "used once";
  }
  // An impulse given after the velocity was set still counts, as a car's knock does.
  SetUp();
  auto& rb = Body(Sphere("car", {0, 0, 0}, 0.5f), false, false);
  // The push acts at distance 1 from the centre, so its moment is (0, -2, 0) per unit of mass. For
  // radius 0.5 the inertia is 0.1 times the mass, which makes the spin -20 before angular drag.
  rb.AddForceAtPosition({0, 0, 2}, {1, 0, 0}, ForceMode::VelocityChange);
  rb.SetVelocity({3, 0, 0});
  Step();
  EXPECT_FLOAT_EQ(rb.velocity().x, 3);
  EXPECT_FLOAT_EQ(rb.velocity().z, 2);
  // (1,0,0) x (0,0,2) through the inertia: I^-1 (r x m f), I = 0.4 m r^2 for the ball.
  EXPECT_FLOAT_EQ(rb.angularVelocity().y, -2 * rb.mass() / (0.4f * rb.mass() * 0.25f) * DragFactor(rb.angularDrag(), kDt));
  // Kinematic bodies take no forces.
  rb.SetIsKinematic(true);
  rb.AddForce({100, 0, 0}, ForceMode::VelocityChange);
  Step();
  EXPECT_EQ(rb.velocity(), Vec3(0.0f));
}

TEST_F(BodyTest, KinematicBodiesArePosedFromOutsideAndPushOthers) {
  GameObject* pusher = Box("pusher", {0, 0, 0}, {1, 1, 1});
  auto& kin = Body(pusher, true);
  // The facing sides are at 0.5 and 0.7, a gap of 0.2, so nothing touches until the pusher is
  // swept along x.
  GameObject* crate = Box("crate", {1.2f, 0, 0}, {1, 1, 1});
  auto& dyn = Body(crate, false, false);
  Step(5);
  EXPECT_EQ(pusher->transform().position(), Vec3(0, 0, 0)) << "no gravity on a kinematic body";

  // A transform write is a teleport: no sweep, no speed.
  pusher->transform().SetPosition({0, 0, -5});
  Step();
  EXPECT_EQ(kin.position(), Vec3(0, 0, -5));
  EXPECT_NEAR(glm::length(kin.velocity()), 0, 1e-4f);
  pusher->transform().SetPosition({0, 0, 0});
  Step();

  // MovePosition sweeps it, and it shoves the crate along.
  for (int i = 1; i <= 20; ++i) {
    // 0.05 per step of 0.02 is the speed of 2.5 expected below. The gap is used up after four
    // moves, and the remaining ones push the crate.
    kin.MovePosition({0.05f * float(i), 0, 0});
    Step();
  }
  EXPECT_NEAR(pusher->transform().position().x, 1.0f, 1e-5f);
  EXPECT_NEAR(kin.velocity().x, 2.5f, 1e-3f);
  EXPECT_GT(crate->transform().position().x, 1.2f + 0.5f);
  EXPECT_GT(dyn.velocity().x, 1.0f);
  kin.MoveRotation(engine::Euler(0, 90, 0));
  Step();
  EXPECT_NEAR(engine::Angle(pusher->transform().forward(), {1, 0, 0}), 0, 1e-3f);
}

TEST_F(BodyTest, FrozenAxesStayPut) {
  Box("ground", {0, -0.5f, 0}, {50, 1, 50});
  auto& upright = Body(Box("upright", {0, 0.5f, 0}, {1, 1, 1}));
  upright.SetFreezeRotation(true, false, true);
  auto& rail = Body(Box("rail", {10, 5, 0}, {1, 1, 1}));
  rail.SetFreezePosition(false, true, false);
  // The upward 3 and gravity both act on the frozen y axis, and neither may move the body or
  // survive in its velocity.
  rail.SetVelocity({1, 3, 0});
  Step();
  // Asks for spin about all three axes, so zeros on x and z must come from the freeze.
  upright.AddTorque({50, 50, 50}, ForceMode::VelocityChange);
  Step();
  Vec3 w = upright.angularVelocity();
  EXPECT_EQ(w.x, 0);
  EXPECT_EQ(w.z, 0);
  EXPECT_GT(w.y, 1);
  Step(50);
  Vec3 up = upright.transform().up();
  EXPECT_NEAR(up.y, 1, 1e-4f) << "spins about y only";
  EXPECT_EQ(rail.transform().position().y, 5) << "no fall along a frozen axis";
  EXPECT_EQ(rail.velocity().y, 0);
  EXPECT_GT(rail.transform().position().x, 10.5f);
  // Fields loaded from data behave the same.
  EXPECT_TRUE(upright.freezeRotationX());
  EXPECT_FALSE(upright.freezeRotationY());
  EXPECT_TRUE(rail.freezePositionY());
}

TEST_F(BodyTest, SwitchingKinematicAndTeleportingDynamicBodies) {
  GameObject* go = Sphere("ball", {0, 10, 0}, 0.5f);
  auto& rb = Body(go);
  Step(10);
  ASSERT_LT(rb.velocity().y, -1);
  rb.SetIsKinematic(true);
  float y = go->transform().position().y;
  Step(5);
  EXPECT_EQ(go->transform().position().y, y);
  rb.SetIsKinematic(false);
  // Read before another step: the fall speed from before the switch, about -1.96, must not come
  // back.
  EXPECT_EQ(rb.velocity(), Vec3(0.0f)) << "starts from rest";
  Step();
  EXPECT_FLOAT_EQ(rb.velocity().y, -9.81f * kDt);

  // A teleport of a dynamic body keeps its velocity.
  rb.SetVelocity({2, 0, 0});
  rb.SetUseGravity(false);
  go->transform().SetPosition({50, 3, 0});
  Step();
  // One ordinary move is added on top of the teleport: 50 + 2 * 0.02 = 50.04.
  EXPECT_FLOAT_EQ(go->transform().position().x, 50 + 2 * kDt);
  EXPECT_EQ(rb.position(), go->transform().position());
  EXPECT_EQ(rb.velocity(), Vec3(2, 0, 0));
  // A dynamic body's MoveRotation turns it and keeps it moving (the car's heading).
  rb.MoveRotation(engine::Euler(90, 0, 30));
  Step();
  EXPECT_NEAR(engine::Angle(go->transform().up(), engine::Euler(90, 0, 30) * Vec3(0, 1, 0)), 0, 1e-3f);
  EXPECT_EQ(rb.velocity(), Vec3(2, 0, 0));
}

TEST_F(BodyTest, FrictionIsPerColliderAndChangesAtOnce) {
  GameObject* ground = Box("ground", {0, -0.5f, 0}, {200, 1, 200});
  ground->GetComponent<physics::BoxCollider>()->SetFriction(0);
  GameObject* slick = Box("slick", {0, 0.5f, 0}, {1, 1, 1});
  slick->GetComponent<physics::BoxCollider>()->SetFriction(0);
  GameObject* rough = Box("rough", {0, 0.5f, 5}, {1, 1, 1});
  auto& roughBox = *rough->GetComponent<physics::BoxCollider>();
  roughBox.SetFriction(1);  // with the ground's 0: a mean of 0.5
  auto& a = Body(slick);
  auto& b = Body(rough);
  Step(5);
  a.SetVelocity({5, 0, 0});
  b.SetVelocity({5, 0, 0});
  Step(30);
  EXPECT_GT(a.velocity().x, 4.95f);
  // A mean friction of 0.5 slows the box by 4.905 per second, so 30 steps, or 0.6 seconds, take
  // the speed from 5 to about 2.06.
  EXPECT_NEAR(b.velocity().x, 5 - 0.5f * 9.81f * 30 * kDt, 0.3f);
  roughBox.SetFriction(0);
  float v = b.velocity().x;
  // The box is already resting on the ground, so the new value must reach a contact that exists;
  // with the old friction these ten steps would cost almost 1 in speed.
  Step(10);
  EXPECT_NEAR(b.velocity().x, v, 0.02f);
  EXPECT_EQ(roughBox.friction(), 0);
}

TEST_F(BodyTest, BadValuesAreRefused) {
  // Gravity is off, so a speed or shift after the step could come from nothing but the bad calls
  // below.
  auto& rb = Body(Sphere("ball", {0, 0, 0}, 0.5f), false, false);
  rb.SetMass(-1);
  EXPECT_EQ(rb.mass(), 1);
  rb.SetDrag(-3);
  EXPECT_EQ(rb.drag(), 0);
  float nan = std::nanf("");
  rb.SetVelocity({nan, 0, 0});
  rb.AddForce({0, nan, 0});
  rb.MovePosition({nan, nan, nan});
  Step();
  EXPECT_EQ(rb.velocity(), Vec3(0.0f));
  EXPECT_EQ(rb.position(), Vec3(0.0f));
}

}  // namespace physics_test
