#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/Engine.h"
#include "world/NPCSpawner.h"

using namespace engine;
using namespace world;

namespace {

TEST(NPCSpawnerBox, StrictInXAndZOnly) {
  const Vec3 centre{10.0f, 3.0f, -5.0f};
  const Vec3 size{4.0f, 8.0f, 6.0f};  // x 8..12, z -8..-2
  struct Case {
    Vec3 point;
    bool inside;
    const char* what;
  } cases[] = {
      {{10.0f, 3.0f, -5.0f}, true, "the centre"},
      {{10.0f, 500.0f, -5.0f}, true, "far above: the height is ignored"},
      {{11.99f, 0.0f, -2.01f}, true, "just inside a corner"},
      {{12.0f, 0.0f, -5.0f}, false, "on the right border"},
      {{8.0f, 0.0f, -5.0f}, false, "on the left border"},
      {{10.0f, 0.0f, -2.0f}, false, "on the upper border"},
      {{10.0f, 0.0f, -8.0f}, false, "on the lower border"},
      {{13.0f, 0.0f, -5.0f}, false, "outside in x"},
      {{10.0f, 0.0f, 1.0f}, false, "outside in z"},
  };
  for (const Case& c : cases) EXPECT_EQ(NPCSpawner::IsWaypointInBox(c.point, centre, size), c.inside) << c.what;
  EXPECT_FALSE(NPCSpawner::IsWaypointInBox(centre, centre, Vec3(0.0f))) << "an empty box holds nothing";
}

TEST(NPCSpawnerBox, BoxesFollowTheCameraEveryFrame) {
  Client client(ClientOptions{"spawner", 1, "", "", std::make_shared<Content>()});
  CurrentClientScope scope(client);
  client.app().screenWidth = 1080;
  client.app().screenHeight = 1920;
  GameObject* go = client.scene().CreateGameObject("Main Camera");
  go->transform().SetPosition({10.0f, 20.0f, -5.0f});
  go->transform().SetRotation(Euler(90.0f, 0.0f, 0.0f));
  auto& cam = go->AddComponent<Camera>();
  cam.fieldOfView = 60.0f;
  auto& spawner = go->AddComponent<NPCSpawner>();
  client.Step(0.02f);

  ASSERT_EQ(spawner.mainCam.get(), &cam);
  EXPECT_EQ(spawner.screenWidth, 1080);
  EXPECT_EQ(spawner.screenHeight, 1920);
  // The ground 20 below a 60 degree camera: 2 x 20 x tan 30 deep, 1080/1920 of that wide.
  const float depth = 2.0f * 20.0f * std::tan(30.0f * kDeg2Rad);
  const float width = depth * 1080.0f / 1920.0f;
  EXPECT_NEAR(spawner.greenBoxSize.x, width, 1e-3f);
  EXPECT_FLOAT_EQ(spawner.greenBoxSize.y, 8.0f);
  EXPECT_NEAR(spawner.greenBoxSize.z, depth, 1e-3f);
  EXPECT_NEAR(spawner.yellowBoxSize.x, width + 4.0f, 1e-3f);
  EXPECT_FLOAT_EQ(spawner.yellowBoxSize.y, 8.0f);
  EXPECT_NEAR(spawner.yellowBoxSize.z, depth + 4.0f, 1e-3f);
  EXPECT_EQ(spawner.camPos, Vec3(10.0f, 20.0f, -5.0f));

  // The screen size is taken once; the camera's moves are followed.
  client.app().screenWidth = 10;
  go->transform().SetPosition({-30.0f, 10.0f, 40.0f});
  client.Step(0.02f);
  EXPECT_EQ(spawner.camPos, Vec3(-30.0f, 10.0f, 40.0f));
  EXPECT_NEAR(spawner.greenBoxSize.z, depth * 0.5f, 1e-3f);
  EXPECT_NEAR(spawner.greenBoxSize.x, width * 0.5f, 1e-3f);
  const Vec3 edge{-30.0f + width * 0.25f + 1.0f, 0.0f, 40.0f};
  EXPECT_FALSE(NPCSpawner::IsWaypointInBox(edge, spawner.camPos, spawner.greenBoxSize));
  EXPECT_TRUE(NPCSpawner::IsWaypointInBox(edge, spawner.camPos, spawner.yellowBoxSize));
}

TEST(NPCSpawnerBox, WithoutACameraTheBoxesStayEmpty) {
  Client client(ClientOptions{"spawner", 1, "", "", std::make_shared<Content>()});
  CurrentClientScope scope(client);
  auto& spawner = client.scene().CreateGameObject("NoCamera")->AddComponent<NPCSpawner>();
  client.Step(0.02f);
  EXPECT_FALSE(spawner.mainCam);
  EXPECT_EQ(spawner.yellowBoxSize, Vec3(0.0f));
}

}  // namespace
