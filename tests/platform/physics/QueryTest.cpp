/*
 * Checks the questions a scene can be asked at a given moment: rays, lines, swept boxes, sphere
 * overlaps and closest points. Colliders are placed at simple coordinates, so that an expected
 * distance is the gap to a known surface. A QueryFilter narrows by layer mask, trigger policy and
 * an object to skip, and world().queriesHitTriggers decides about triggers when the filter does
 * not. Later tests move, resize, disable or parent colliders between queries to check that the
 * answers follow.
 */
#include "PhysicsFixture.h"
#include "platform/physics/ColliderShape.h"

namespace physics_test {

using physics::QueryFilter;
using physics::QueryTriggers;
using physics::RaycastHit;

class QueryTest : public PhysicsTest {};

TEST_F(QueryTest, RayHitsNearestFaceWithPointNormalAndDistance) {
  // The near box spans z from 4 to 6, so the ray meets it at 4, well before the far one at 9.
  GameObject* near = Box("near", {0, 0, 5}, {2, 2, 2});
  Box("far", {0, 0, 10}, {2, 2, 2});
  RaycastHit hit;
  ASSERT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 3}, hit));  // direction need not be unit length
  EXPECT_EQ(hit.collider->gameObject().name(), "near");
  EXPECT_EQ(hit.gameObject(), near);
  // Distance is in world units although the direction has length 3; without normalizing, the ray
  // parameter would be 4 / 3.
  EXPECT_NEAR(hit.distance, 4.0f, 1e-5f);
  EXPECT_NEAR(hit.point.z, 4.0f, 1e-5f);
  EXPECT_NEAR(hit.normal.z, -1.0f, 1e-5f);
  EXPECT_EQ(hit.rigidbody(), nullptr);
  EXPECT_EQ(hit.transform(), &near->transform());
  // Too short, pointing away, zero direction.
  EXPECT_FALSE(world().Raycast({0, 0, 0}, {0, 0, 1}, 3.9f));
  EXPECT_FALSE(world().Raycast({0, 0, 0}, {0, 0, -1}));
  EXPECT_FALSE(world().Raycast({0, 0, 0}, {0, 0, 0}));
}

TEST_F(QueryTest, RayHitsEveryShapeKind) {
  struct Case {
    const char* name;
    float distance;
    Vec3 normal;
  };
  // Along +x from the origin: a sphere, a lying capsule, a turned and scaled box.
  GameObject* s = Sphere("sphere", {5, 0, 0}, 1);
  (void)s;
  GameObject* c = Object("capsule", {0, 0, 5});
  auto& cap = c->AddComponent<physics::CapsuleCollider>();
  cap.SetRadius(0.5f);
  // The height counts the round ends: 3 reaches 1.5 each way, so a ray from x = -10 hits after
  // 8.5.
  cap.SetHeight(3);
  cap.SetDirection(0);  // along x: its end cap faces the ray
  GameObject* b = Box("box", {0, 0, -5}, {1, 1, 1});
  b->transform().SetRotation(engine::Euler(0, 45, 0));
  b->transform().SetLocalScale({2, 2, 2});

  RaycastHit hit;
  ASSERT_TRUE(world().Raycast({0, 0, 0}, {1, 0, 0}, hit));
  EXPECT_EQ(hit.gameObject(), s);
  EXPECT_NEAR(hit.distance, 4, 1e-4f);
  EXPECT_NEAR(hit.normal.x, -1, 1e-4f);

  ASSERT_TRUE(world().Raycast({-10, 0, 5}, {1, 0, 0}, hit));
  EXPECT_EQ(hit.gameObject(), c);
  EXPECT_NEAR(hit.distance, 10 - 1.5f, 1e-4f);
  EXPECT_NEAR(hit.normal.x, -1, 1e-4f);
  // x = 0.7 lies over the straight part, which runs to 1.5 - 0.5 = 1, so the top is at y = 0.5 and
  // the distance from y = 10 is 9.5.
  ASSERT_TRUE(world().Raycast({0.7f, 10, 5}, {0, -1, 0}, hit));  // the side, off centre
  EXPECT_NEAR(hit.distance, 9.5f, 1e-4f);
  EXPECT_NEAR(hit.normal.y, 1, 1e-4f);

  // The scaled box is 2 wide, turned 45 degrees: its corner points at the ray.
  ASSERT_TRUE(world().Raycast({-10, 0, -5}, {1, 0, 0}, hit));
  EXPECT_EQ(hit.gameObject(), b);
  // Half a side is 1, so the corner stands sqrt(2), about 1.414, nearer than the centre.
  EXPECT_NEAR(hit.distance, 10 - std::sqrt(2.0f), 1e-4f);
}

TEST_F(QueryTest, RayIgnoresCollidersItStartsInside) {
  Box("ground", {0, -0.5f, 0}, {20, 1, 20});
  Box("room", {0, 1, 0}, {4, 4, 4});
  RaycastHit hit;
  // From inside the room straight down: the room is skipped, the ground is hit.
  ASSERT_TRUE(world().Raycast({0, 1, 0}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.gameObject()->name(), "ground");
  // The room spans y from -1 to 3, so its lower face at distance 2 lies beyond the ground's top at
  // distance 1.
  EXPECT_NEAR(hit.distance, 1, 1e-5f);
  // Standing exactly on the ground still finds it at distance 0.
  ASSERT_TRUE(world().Raycast({5, 0, 5}, {0, -1, 0}, hit, 10));
  EXPECT_EQ(hit.gameObject()->name(), "ground");
  EXPECT_NEAR(hit.distance, 0, 1e-6f);
}

TEST_F(QueryTest, LayerMasksTriggerPolicyAndSelfSkip) {
  GameObject* shooter = Object("shooter", {0, 0, 0}, Layer("Player"));
  auto& body = shooter->AddComponent<physics::CapsuleCollider>();
  (void)body;
  GameObject* muzzle = Box("muzzle", {0, 0, 0.6f}, {0.2f, 0.2f, 0.2f}, Layer("Player"));
  // Parenting is what lets a filter that ignores the shooter skip the muzzle too.
  muzzle->transform().SetParent(&shooter->transform());
  Box("zone", {0, 0, 3}, {1, 1, 1}, Layer("Default"), true);
  Box("car", {0, 0, 5}, {1, 1, 1}, Layer("Car"));
  Box("wall", {0, 0, 8}, {1, 1, 1}, Layer("Build"));

  auto first = [&](const QueryFilter& f) {
    RaycastHit h;
    world().Raycast({0, 0, -2}, {0, 0, 1}, h, physics::kInfinity, f);
    return h ? h.gameObject()->name() : std::string("none");
  };
  EXPECT_EQ(first({}), "shooter");
  EXPECT_EQ(first({.ignore = shooter}), "zone");  // the caster's own colliders, children included
  EXPECT_EQ(first({.triggers = QueryTriggers::Ignore, .ignore = shooter}), "car");
  // Counts when the filter leaves the trigger policy open; the explicit Collide below still finds
  // the zone.
  world().queriesHitTriggers = false;
  EXPECT_EQ(first({.ignore = shooter}), "car");
  EXPECT_EQ(first({.triggers = QueryTriggers::Collide, .ignore = shooter}), "zone");
  // Put back, since the later checks in this test share the world.
  world().queriesHitTriggers = true;
  EXPECT_EQ(first({.layerMask = engine::Layers::GetMask({"Build"})}), "wall");
  EXPECT_EQ(first({.layerMask = engine::Layers::GetMask({"Build", "Car"})}), "car");
  EXPECT_EQ(first({.layerMask = 0}), "none");
  // "Ignore Raycast" is left out unless asked for.
  Box("hidden", {0, 0, -1}, {1, 1, 0.5f}, Layer("Ignore Raycast"));
  // The hidden box at z = -1 stands in front of the shooter, so it would come first if the default
  // mask included its layer.
  EXPECT_EQ(first({}), "shooter");
  EXPECT_EQ(first({.layerMask = physics::kAllLayers}), "hidden");

  // From z = -2 the near faces lie at 4.5, 6.5 and 9.5. The hidden box stays out through the
  // default mask, the shooter and muzzle through ignore.
  auto all = world().RaycastAll({0, 0, -2}, {0, 0, 1}, 20, {.ignore = shooter});
  std::vector<std::string> names;
  for (auto& h : all) names.push_back(h.gameObject()->name());
  EXPECT_EQ(names, (std::vector<std::string>{"zone", "car", "wall"}));
  for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].distance, all[i].distance);
}

TEST_F(QueryTest, LinecastSeesWhatLiesBetween) {
  Box("wall", {0, 0, 5}, {4, 4, 0.5f}, Layer("Build"));
  uint32_t build = engine::Layers::GetMask({"Build"});
  RaycastHit hit;
  EXPECT_TRUE(world().Linecast({0, 0, 0}, {0, 0, 10}, hit, {.layerMask = build}));
  // The wall is 0.5 thick, so its front is at 4.75; the next line ends at 4.7, just short of it.
  EXPECT_NEAR(hit.point.z, 4.75f, 1e-5f);
  EXPECT_FALSE(world().Linecast({0, 0, 0}, {0, 0, 4.7f}, {.layerMask = build}));
  EXPECT_FALSE(world().Linecast({0, 0, 0}, {0, 0, 10}, {.layerMask = engine::Layers::GetMask({"Car"})}));
  EXPECT_FALSE(world().Linecast({1, 1, 1}, {1, 1, 1}));
}

TEST_F(QueryTest, BoxCastFirstAndAllHitsWithStartOverlaps) {
  // A thin box swept along +z from the origin, as a shot is.
  Vec3 half{0.01f, 0.01f, 1.0f};
  // After the turn the box is just 0.01 deep to either side along the sweep, so the distances
  // below are the gap minus 0.01.
  Quat turn = engine::Euler(90, 0, 0);  // its long side stands along y, like a flat sprite's z axis
  GameObject* touching = Sphere("touching", {0, 0, 0.3f}, 0.5f);  // overlaps where the box starts
  Box("target", {0.3f, 0, 6}, {1, 1, 1}, 0, true);                 // a trigger across the line
  Box("side", {1, 0, 4}, {1, 1, 1});                               // beside the line: x from 0.5
  Box("wall", {0, 0, 9}, {2, 2, 1});

  RaycastHit hit;
  ASSERT_TRUE(world().BoxCast({0, 0, 0}, half, {0, 0, 1}, turn, hit, 20));
  EXPECT_EQ(hit.gameObject(), touching);
  EXPECT_EQ(hit.distance, 0);
  // A real point on the overlapped collider, not the zero vector.
  auto& sc = *touching->GetComponent<physics::SphereCollider>();
  EXPECT_NEAR(glm::length(hit.point - Vec3(0, 0, 0.3f)), 0.5f, 1e-3f);
  EXPECT_NEAR(glm::length(sc.ClosestPoint(hit.point) - hit.point), 0, 1e-3f);

  auto all = world().BoxCastAll({0, 0, 0}, half, {0, 0, 1}, turn, 20);
  // The side box starts at x = 0.5 while the swept one reaches 0.01, so three of the four
  // colliders are hit.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].gameObject()->name(), "touching");
  EXPECT_EQ(all[1].gameObject()->name(), "target");
  // The target's face is at z = 5.5 and the swept box leads its centre by 0.01, giving 5.49; the
  // hit point stays on the face.
  EXPECT_NEAR(all[1].distance, 5.49f, 1e-2f);
  EXPECT_NEAR(all[1].point.z, 5.5f, 1e-2f);
  EXPECT_EQ(all[2].gameObject()->name(), "wall");
  EXPECT_NEAR(all[2].distance, 8.49f, 1e-2f);
  EXPECT_NEAR(all[2].normal.z, -1, 1e-3f);

  // Without start overlaps, without triggers, skipping the caster.
  EXPECT_EQ(world().BoxCastAll({0, 0, 0}, half, {0, 0, 1}, turn, 20, {.startOverlaps = false}).size(), 2u);
  // Both counts are 2 for different reasons: without start overlaps touching drops out, without
  // triggers target does.
  EXPECT_EQ(world().BoxCastAll({0, 0, 0}, half, {0, 0, 1}, turn, 20, {.triggers = QueryTriggers::Ignore}).size(), 2u);
  ASSERT_TRUE(world().BoxCast({0, 0, 0}, half, {0, 0, 1}, turn, hit, 20, {.ignore = touching}));
  EXPECT_EQ(hit.gameObject()->name(), "target");
  // A wider box also sweeps the one beside the line.
  auto wide = world().BoxCastAll({0, 0, 0}, {0.6f, 0.01f, 1}, {0, 0, 1}, turn, 20, {.ignore = touching});
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(wide[0].gameObject()->name(), "side");
  // A half width of 0.6 passes x = 0.5, and the side box's face at z = 3.5 gives 3.5 - 0.01.
  EXPECT_NEAR(wide[0].distance, 3.49f, 1e-2f);
  // Too short to reach anything past the start.
  EXPECT_TRUE(world().BoxCastAll({0, 0, 0}, half, {0, 0, 1}, turn, 5, {.ignore = touching}).empty());
  EXPECT_FALSE(world().BoxCast({0, 0, 0}, half, {0, 0, 1}, turn, hit, 20, {.layerMask = 0}));
}

TEST_F(QueryTest, SphereOverlapAndClosestPoint) {
  GameObject* a = Box("a", {2, 0, 0}, {1, 1, 1});
  // Its near side at z = 2.9 lies within the radius of 3, though its centre does not.
  Sphere("b", {0, 0, 3.4f}, 0.5f, Layer("Car"));
  Sphere("c", {0, 0, -10}, 0.5f);
  GameObject* inside = Box("inside", {0, 0, 0}, {0.2f, 0.2f, 0.2f}, 0, true);

  auto names = [&](const QueryFilter& f) {
    std::vector<std::string> out;
    for (Collider* c : world().OverlapSphere({0, 0, 0}, 3, f)) out.push_back(c->gameObject().name());
    return out;
  };
  // The order is part of the check; here it matches the order of creation.
  EXPECT_EQ(names({}), (std::vector<std::string>{"a", "b", "inside"}));
  EXPECT_EQ(names({.layerMask = engine::Layers::GetMask({"Car"})}), (std::vector<std::string>{"b"}));
  EXPECT_EQ(names({.triggers = QueryTriggers::Ignore}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(names({.ignore = a}), (std::vector<std::string>{"b", "inside"}));

  auto& box = *a->GetComponent<physics::BoxCollider>();
  EXPECT_EQ(box.ClosestPoint({0, 0, 0}), Vec3(1.5f, 0, 0));
  EXPECT_EQ(box.ClosestPoint({2, 0.1f, 0}), Vec3(2, 0.1f, 0));  // inside: the point itself
  EXPECT_NEAR(glm::length(inside->GetComponent<physics::BoxCollider>()->ClosestPoint({5, 5, 0}) - Vec3(0.1f, 0.1f, 0)),
              0, 1e-6f);
}

TEST_F(QueryTest, QueriesFollowCollidersThatMoveChangeOrLeave) {
  GameObject* go = Box("crate", {0, 0, 5}, {1, 1, 1});
  RaycastHit hit;
  ASSERT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 1}, hit));
  // A shape change needs no sync call: the next ray already sees the front face at 5 - 1.5 = 3.5.
  go->GetComponent<physics::BoxCollider>()->SetSize({1, 1, 3});
  ASSERT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_NEAR(hit.distance, 3.5f, 1e-5f);
  go->transform().SetPosition({0, 0, 8});
  // A query has already run in this frame, so the transform write is handed over explicitly;
  // further down a new frame does it instead.
  world().SyncTransforms();
  ASSERT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_NEAR(hit.distance, 6.5f, 1e-5f);
  go->transform().SetPosition({0, 0, 12});
  Step();  // a new frame: its first query takes the move over
  ASSERT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_NEAR(hit.distance, 10.5f, 1e-5f);
  go->SetLayer(Layer("Car"));
  EXPECT_FALSE(world().Raycast({0, 0, 0}, {0, 0, 1}, 100, {.layerMask = engine::Layers::GetMask({"Build"})}));
  go->SetActive(false);
  EXPECT_FALSE(world().Raycast({0, 0, 0}, {0, 0, 1}));
  go->SetActive(true);
  EXPECT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 1}));
  go->GetComponent<physics::BoxCollider>()->SetEnabled(false);
  EXPECT_FALSE(world().Raycast({0, 0, 0}, {0, 0, 1}));
}

TEST_F(QueryTest, QueriesHitEachColliderOfACompoundBody) {
  GameObject* car = Box("car", {0, 0, 10}, {2, 1, 4}, Layer("Car"));
  Body(car, false, false);
  GameObject* bumper = Box("bumper", {0, 0, 7.5f}, {2, 1, 1}, Layer("Build"));
  // Under the car the bumper becomes part of the car's body, yet keeps its own object and layer.
  bumper->transform().SetParent(&car->transform());
  RaycastHit hit;
  ASSERT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 1}, hit));
  EXPECT_EQ(hit.gameObject(), bumper);
  EXPECT_EQ(hit.rigidbody(), car->GetComponent<physics::Rigidbody>());
  EXPECT_EQ(hit.transform(), &car->transform());
  // The mask is tested against each collider's own layer, so the ray passes the bumper on "Build"
  // and meets the car's face at 8.
  ASSERT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 1}, hit, 100, {.layerMask = engine::Layers::GetMask({"Car"})}));
  EXPECT_EQ(hit.gameObject(), car);
  EXPECT_NEAR(hit.distance, 8, 1e-4f);
  // The body moves; its children go with it.
  car->GetComponent<physics::Rigidbody>()->SetVelocity({0, 0, 5});
  Step(10);
  ASSERT_TRUE(world().Raycast({0, 0, 0}, {0, 0, 1}, hit));
  // A speed of 5 over ten steps of 0.02 moves the bumper's front from 7 to 8.
  EXPECT_NEAR(hit.distance, 7 + 5 * 0.2f, 1e-3f);
}

TEST_F(QueryTest, NonFiniteQueriesAreRefused) {
  Box("a", {0, 0, 5}, {1, 1, 1});
  // NaN compares false in every ordering test, so a plain range check such as r < 0 would let it
  // through.
  float nan = std::nanf("");
  EXPECT_FALSE(world().Raycast({nan, 0, 0}, {0, 0, 1}));
  EXPECT_FALSE(world().Raycast({0, 0, 0}, {0, 0, 1}, nan));
  EXPECT_TRUE(world().BoxCastAll({0, 0, 0}, {nan, 1, 1}, {0, 0, 1}, engine::QuatIdentity()).empty());
  // The centre lies inside the box, so a positive finite radius would find it.
  EXPECT_TRUE(world().OverlapSphere({0, 0, 5}, nan).empty());
}

}  // namespace physics_test
