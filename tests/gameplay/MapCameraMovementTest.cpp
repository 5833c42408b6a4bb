/*
 * Checks zooming, dragging and centring of an orthographic map camera that hangs at height 50.
 * Input is set on the client and becomes current with BeginFrame, after which a test calls the
 * component's methods directly instead of running frames. Panning depends on the order PanDown,
 * Pan, PanUp, and a zoom under way keeps a pan from starting.
 */
#include "gameplay/player/MapCameraMovement.h"

#include <gtest/gtest.h>

#include "platform/engine/Client.h"

namespace {

using engine::Input;
using engine::Vec2;
using engine::Vec3;

class MapCameraMovementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<engine::Client>(engine::ClientOptions{"c1", 1, "", "", std::make_shared<engine::Content>()});
    scope = std::make_unique<engine::CurrentClientScope>(*client);
    go = client->scene().CreateGameObject("MapCamera");
    go->transform().SetPosition(Vec3(0, 50, 0));
    cam = &go->AddComponent<engine::Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 10;
    map = &go->AddComponent<gameplay::MapCameraMovement>();
    map->cam = cam;
  }
  // Replaces the touches and begins a frame, so the next call to the component reads this set.
  void Touches(std::vector<Input::Touch> t) {
    client->input().SetTouches(std::move(t));
    client->input().BeginFrame();
  }
  // The previous position of a finger is its position minus its delta: 400 with a delta of -50
  // came from 450.
  static Input::Touch T(int id, Vec2 pos, Vec2 delta) {
    Input::Touch t;
    t.fingerId = id;
    t.position = pos;
    t.deltaPosition = delta;
    t.phase = Input::Touch::Phase::Moved;
    return t;
  }

  std::unique_ptr<engine::Client> client;
  std::unique_ptr<engine::CurrentClientScope> scope;
  engine::GameObject* go = nullptr;
  engine::Camera* cam = nullptr;
  gameplay::MapCameraMovement* map = nullptr;
};

TEST_F(MapCameraMovementTest, PinchApartZoomsInWithinItsLimits) {
  // Each finger moves 50 px outwards: 100 px further apart.
  Touches({T(0, {400, 900}, {-50, 0}), T(1, {700, 900}, {50, 0})});
  // The gap grew from 200 to 300 px and the size falls from 10 to 9, so 100 px are worth one unit.
  map->Zoom();
  EXPECT_TRUE(map->isZooming);
  EXPECT_NEAR(cam->orthographicSize, 9, 1e-4f);
  EXPECT_NEAR(map->previousZoom, 9, 1e-4f);
  // Far apart and far together stay within 5..20.
  Touches({T(0, {0, 900}, {-400, 0}), T(1, {1000, 900}, {400, 0})});
  // The gap grows from 200 to 1000 px, which would take the size from 9 to 1; the lower limit
  // holds it at 5.
  map->Zoom();
  EXPECT_FLOAT_EQ(cam->orthographicSize, 5);
  // The fingers were 4020 px apart and are now 20, which would add 40 to the size; the upper limit
  // holds it at 20.
  Touches({T(0, {500, 900}, {2000, 0}), T(1, {520, 900}, {-2000, 0})});
  map->Zoom();
  EXPECT_FLOAT_EQ(cam->orthographicSize, 20);
  // One finger ends the pinch and changes nothing.
  Touches({T(0, {500, 900}, {30, 0})});
  map->Zoom();
  EXPECT_FALSE(map->isZooming);
  EXPECT_FLOAT_EQ(cam->orthographicSize, 20);
}

TEST_F(MapCameraMovementTest, DraggingKeepsTheGrabbedPointUnderTheFinger) {
  client->input().SetMousePosition({540, 960});
  client->input().BeginFrame();
  map->PanDown();
  ASSERT_TRUE(map->_downClick);
  // Copied at the press, so the check after the drag compares with the point first grabbed.
  Vec3 grabbed = map->dragOrigin;
  client->input().SetMousePosition({640, 1060});
  client->input().BeginFrame();
  map->Pan();
  Vec3 under = cam->ScreenToWorldPoint(Vec3(640, 1060, 0));
  EXPECT_NEAR(under.x, grabbed.x, 1e-3f);
  EXPECT_NEAR(under.z, grabbed.z, 1e-3f);
  EXPECT_FLOAT_EQ(go->transform().position().y, 50);
  map->PanUp();
  // After the release the pointer jumps to a corner, and Pan must leave the camera where it was.
  Vec3 at = go->transform().position();
  client->input().SetMousePosition({0, 0});
  client->input().BeginFrame();
  map->Pan();
  EXPECT_EQ(go->transform().position(), at);
}

TEST_F(MapCameraMovementTest, NoPanStartsWhileZoomingAndFindPlayerKeepsHeight) {
  // Set by hand in place of a pinch.
  map->isZooming = true;
  map->PanDown();
  EXPECT_FALSE(map->_downClick);
  map->FindPlayer();  // no player: nothing
  EXPECT_EQ(go->transform().position(), Vec3(0, 50, 0));
  engine::GameObject* player = client->scene().CreateGameObject("Player");
  player->transform().SetPosition(Vec3(12, 3, -8));
  map->player = player;
  map->FindPlayer();
  // The camera takes x and z from the player and keeps its own y of 50 instead of the player's 3.
  EXPECT_EQ(go->transform().position(), Vec3(12, 50, -8));
}

}  // namespace
