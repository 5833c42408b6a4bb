/*
 * Runs one crowded physics scene twice in the same process and demands bitwise equal results.
 * Simulate builds its own content, client and scene, drops 40 boxes and capsules beside a turned
 * wall, and returns the final poses plus the stream of events heard on the way. The test then
 * compares the two outcomes, so anything left over from the first run that sways the second shows
 * up as a difference.
 */
#include <cstring>

#include "PhysicsFixture.h"

namespace physics_test {

// Two clients, the same pile of bodies: the same bits and the same events.
struct Outcome {
  std::vector<Vec3> positions;
  std::vector<Quat> rotations;
  std::vector<std::string> events;
};

Outcome Simulate() {
  physics::RegisterTypes();
  auto content = std::make_shared<engine::Content>();
  engine::Client client(engine::ClientOptions{"d", 3, "", "", content});
  engine::Scene& scene = client.scene();
  Outcome run;
  auto box = [&](const std::string& name, Vec3 pos, Vec3 size) {
    GameObject* go = scene.CreateGameObject(name);
    go->transform().SetPosition(pos);
    go->AddComponent<physics::BoxCollider>().SetSize(size);
    return go;
  };
  box("ground", {0, -0.5f, 0}, {30, 1, 30});
  box("wall", {3, 1, 0}, {1, 2, 10})->transform().SetRotation(engine::Euler(0, 20, 0));
  std::vector<GameObject*> bodies;
  for (int i = 0; i < 40; ++i) {
    // Five columns, four rows, two storeys: i = 27 gives x = 0, z = 0.7 and y = 1 + 1.5 + 0.27 =
    // 2.77.
    float x = float(i % 5) * 0.7f - 1.4f, z = float(i / 5 % 4) * 0.7f, y = 1 + float(i / 20) * 1.5f + float(i) * 0.01f;
    GameObject* go = scene.CreateGameObject("b" + std::to_string(i));
    go->transform().SetPosition({x, y, z});
    go->transform().SetRotation(engine::Euler(float(i) * 7, float(i) * 13, 0));
    if (i % 2)
      go->AddComponent<physics::BoxCollider>().SetSize({0.5f, 0.5f, 0.5f});
    else
      go->AddComponent<physics::CapsuleCollider>().SetRadius(0.25f);
    auto& log = go->AddComponent<EventLog>();
    log.sink = &run.events;
    auto& rb = go->AddComponent<physics::Rigidbody>();
    rb.SetVelocity({1.5f, 0, 0.3f});
    rb.SetDrag(0.1f * float(i % 3));
    bodies.push_back(go);
  }
  for (int i = 0; i < 150; ++i) client.Step(engine::Scene::kFixedDeltaTime);
  for (GameObject* go : bodies) {
    run.positions.push_back(go->transform().position());
    run.rotations.push_back(go->transform().rotation());
  }
  return run;
}

TEST(DeterminismTest, SameInputsGiveTheSameBits) {
  Outcome a = Simulate();
  Outcome b = Simulate();
  // Equal sizes must hold first, since memcmp reads a's byte count from b as well.
  ASSERT_EQ(a.positions.size(), b.positions.size());
  EXPECT_EQ(std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(Vec3)), 0);
  EXPECT_EQ(std::memcmp(a.rotations.data(), b.rotations.data(), a.rotations.size() * sizeof(Quat)), 0);
  EXPECT_EQ(a.events, b.events);
  // Two empty logs would also match, so enough events must have happened.
  EXPECT_GT(a.events.size(), 100u);
}

}  // namespace physics_test
