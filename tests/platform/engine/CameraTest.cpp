/*
 * Tests how a camera maps between screen pixels, world points and the patch of ground it sees, and
 * which camera counts as the main one. The screen is a fixed 1080 by 1920 portrait, so widths are
 * 0.5625 of heights. Cameras look straight down unless a test turns them, with world +z towards
 * the top of the screen. The client's scope is held for the whole test, so the bodies call the
 * scene directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"

using namespace engine;

namespace {

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<Client>(ClientOptions{"cam", 1, "", "", std::make_shared<Content>()});
    scope = std::make_unique<CurrentClientScope>(*client);
    client->app().screenWidth = 1080;
    client->app().screenHeight = 1920;
  }
  void TearDown() override {
    // The scope was made from the client, so it ends before the client is destroyed.
    scope.reset();
    client.reset();
  }
  Camera& MakeCamera(Vec3 pos, Vec3 euler = {90, 0, 0}) {
    GameObject* go = client->scene().CreateGameObject("Main Camera");
    go->transform().SetPosition(pos);
    go->transform().SetEulerAngles(euler);
    return go->AddComponent<Camera>();
  }
  static void ExpectNear(Vec3 a, Vec3 b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
  }
  std::unique_ptr<Client> client;
  std::unique_ptr<CurrentClientScope> scope;
};

TEST_F(CameraTest, CameraBoxOfAPerspectiveCamera) {
  Camera& cam = MakeCamera({3, 10, -2});
  cam.fieldOfView = 60;
  GroundBox box = cam.VisibleGround();
  // Half the visible height is the distance to the ground times the tangent of half the field of
  // view; the width follows from the screen's shape.
  float halfH = 10 * std::tan(30 * kDeg2Rad);  // 5.7735
  float halfW = halfH * 1080.0f / 1920.0f;     // 3.2476
  ExpectNear(box.lowerLeft, {3 - halfW, 0, -2 - halfH});
  ExpectNear(box.upperRight, {3 + halfW, 0, -2 + halfH});
  ExpectNear(box.min, box.lowerLeft);
  ExpectNear(box.max, box.upperRight);
  // The green box: (width, 8, depth), centred on the camera.
  ExpectNear(box.size(8), {2 * halfW, 8, 2 * halfH});
  ExpectNear(box.center(), {3, 0, -2});
  // Height plays no part in the test: a point 50 units up still counts as inside.
  EXPECT_TRUE(box.Contains({3 + halfW - 0.01f, 50, -2}));
  EXPECT_FALSE(box.Contains({box.max.x, 0, -2}));  // the edge is outside
  // A raised ground is nearer: a smaller box.
  EXPECT_LT(cam.VisibleGround(2).size(8).x, box.size(8).x);
}

TEST_F(CameraTest, CameraBoxOfAnOrthographicCamera) {
  Camera& cam = MakeCamera({0, 25, 0});
  cam.orthographic = true;
  // The size is half the visible height, so the view is 16 units high and 16 * 0.5625 = 9 wide.
  cam.orthographicSize = 8;
  GroundBox box = cam.VisibleGround();
  ExpectNear(box.size(8), {2 * 8 * 1080.0f / 1920.0f, 8, 16});
  // Height does not matter to an orthographic camera.
  cam.transform().SetPosition({0, 5, 0});
  ExpectNear(cam.VisibleGround().size(8), box.size(8));
}

TEST_F(CameraTest, ScreenAndWorldRoundTrip) {
  for (bool ortho : {false, true}) {
    Camera& cam = MakeCamera({1, 12, 4});
    cam.orthographic = ortho;
    // The screen centre lies under the camera.
    ExpectNear(cam.ScreenToWorldPoint({540, 960, 12}), {1, 0, 4});
    for (Vec3 p : {Vec3(0, 0, 0), Vec3(3, 1, 7), Vec3(-2, 0, 2.5f)}) {
      Vec3 s = cam.WorldToScreenPoint(p);
      // The z of a screen point is its depth below the camera, and the way back needs it to find
      // the same world point.
      EXPECT_NEAR(s.z, 12 - p.y, 1e-4f);
      ExpectNear(cam.ScreenToWorldPoint(s), p);
    }
    // Screen right is world +x, screen up world +z.
    Vec3 a = cam.WorldToScreenPoint({1, 0, 4}), b = cam.WorldToScreenPoint({2, 0, 5});
    EXPECT_GT(b.x, a.x);
    EXPECT_GT(b.y, a.y);
    Vec3 hit;
    // Pixel (0, 0) is the lower left corner of the screen.
    ASSERT_TRUE(cam.ScreenPointToGround({0, 0}, hit));
    ExpectNear(hit, cam.VisibleGround().lowerLeft);
    Ray ray = cam.ScreenPointToRay(Vec2(540, 960));
    ExpectNear(ray.direction, {0, -1, 0}, 1e-5f);
    // The ray starts on the near plane, not at the camera itself.
    EXPECT_NEAR(ray.origin.y, 12 - cam.nearClipPlane, 1e-4f);
    client->scene().Destroy(&cam.gameObject());
    // The step lets the destruction take effect before the next round makes its camera.
    client->Step(0.02f);
  }
}

TEST_F(CameraTest, HeadingTurnsTheView) {
  // Turned so that screen up is world +x: the box is tall in x.
  Camera& cam = MakeCamera({0, 10, 0}, {90, 90, 0});
  ExpectNear(cam.screenUp(), {1, 0, 0}, 1e-5f);
  ExpectNear(cam.screenRight(), {0, 0, -1}, 1e-5f);
  Vec3 size = cam.VisibleGround().size(8);
  // The longer side of the portrait screen now runs along x: about 11.5 units against 6.5 along z.
  EXPECT_GT(size.x, size.z);
  // Made in code without a rotation: the usual view.
  Camera& plain = MakeCamera({0, 10, 0}, {0, 0, 0});
  // An unrotated transform would have its up along +y, so +z shows that the camera falls back to
  // looking down.
  ExpectNear(plain.screenUp(), {0, 0, 1}, 1e-5f);
}

TEST_F(CameraTest, MainCameraPrefersTheTag) {
  Camera& first = MakeCamera({0, 10, 0});
  Camera& second = MakeCamera({0, 10, 0});
  // With no tag set, the camera made first is chosen.
  EXPECT_EQ(Camera::main(client->scene()), &first);
  second.gameObject().SetTag("MainCamera");
  EXPECT_EQ(Camera::main(client->scene()), &second);
  second.SetEnabled(false);
  // The tag does not help a disabled camera; the search falls back to the untagged one.
  EXPECT_EQ(Camera::main(client->scene()), &first);
  first.gameObject().SetActive(false);
  // An inactive object rules out its camera too, and with none left the result is null.
  EXPECT_EQ(Camera::main(client->scene()), nullptr);
}

}  // namespace
