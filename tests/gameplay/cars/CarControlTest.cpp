/*
 * Checks how a car is driven and when it is removed: distance cleanup, drag, waypoint following,
 * the steering assist and the hold buttons. Cars are spawned on simulated phones, their fields are
 * set directly, and the match is stepped or a method is called inside With so that it runs as that
 * phone. Camera supplies the spawner whose box decides which traffic cars stay. Road builds a
 * waypoint graph together with the hub that hands cars their roads and controls, so tests that
 * need the hub call Road before spawning a car.
 */
#include <cmath>
#include <string>
#include <vector>

#include "CarFixture.h"
#include "gameplay/MatchHost.h"
#include "gameplay/cars/Axle.h"
#include "gameplay/cars/Tire.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Ui.h"
#include "world/NPCSpawner.h"
#include "world/Waypoint.h"
#include "world/WaypointDistrict.h"
#include "world/WaypointGroup.h"
#include "world/WaypointManager.h"

namespace cartest {
namespace {

using engine::Vec3;
using gameplay::CarController;

using RoadHub = CarHub;

class CarControl : public CarMatch {
 protected:
  // The camera with its spawner over the origin on phone i: a yellow box of about 17 x 27 at height 20.
  world::NPCSpawner* Camera(int i) {
    return mc->With(i, [&] {
      engine::GameObject* go = mc->scene(i).CreateGameObject("Main Camera");
      go->transform().SetPosition(Vec3(0, 20, 0));
      // Pitched 90 degrees to look straight down from height 20, so the visible box lies flat on
      // the ground around the origin.
      go->transform().SetRotation(engine::Euler(90, 0, 0));
      go->AddComponent<engine::Camera>();
      return &go->AddComponent<world::NPCSpawner>();
    });
  }
  // A road of waypoints on phone i, each linked to the next; the last one is a dead end.
  std::vector<world::Waypoint*> Road(int i, const std::vector<Vec3>& points) {
    return mc->With(i, [&] {
      engine::Scene& s = mc->scene(i);
      engine::GameObject* root = s.CreateGameObject("WaypointsCars");
      // The root stays inactive while districts, groups and links are filled in, and is switched
      // on once the graph is complete.
      root->SetActive(false);
      auto& mgr = root->AddComponent<world::WaypointManager>();
      engine::GameObject* dgo = s.CreateGameObject("District0");
      dgo->transform().SetParent(&root->transform());
      auto& district = dgo->AddComponent<world::WaypointDistrict>();
      district.upperLeftCoordinate = Vec3(-300, 0, 300);
      district.downerRightCoordinate = Vec3(300, 0, -300);
      engine::GameObject* ggo = s.CreateGameObject("Group0");
      ggo->transform().SetParent(&dgo->transform());
      auto& group = ggo->AddComponent<world::WaypointGroup>();
      std::vector<world::Waypoint*> out;
      for (const Vec3& p : points) {
        engine::GameObject* w = s.CreateGameObject("Waypoint" + std::to_string(out.size()));
        w->transform().SetParent(&ggo->transform());
        w->transform().SetPosition(p);
        out.push_back(&w->AddComponent<world::Waypoint>());
        group.waypoints.push_back(out.back());
      }
      // Written as k + 1 < size because size() - 1 would wrap around for an empty road. With three
      // points it links 0 to 1 and 1 to 2, leaving 2 without a successor.
      for (size_t k = 0; k + 1 < out.size(); ++k) out[k]->nextWaypoints.push_back(out[k + 1]);
      district.waypointGroups.push_back(&group);
      mgr.districts.push_back(&district);
      root->SetActive(true);
      hubObject = s.CreateGameObject("Hub");
      hubObject->SetActive(false);
      hub = &hubObject->AddComponent<RoadHub>();
      // Set before the hub is activated, so an active hub has its road graph from the start.
      hub->roads = &mgr;
      hubObject->SetActive(true);
      return out;
    });
  }
  // Both stay null until Road has run, so a test must call Road before it reads them. If Road ran
  // twice, they would point at the later hub.
  engine::GameObject* hubObject = nullptr;
  RoadHub* hub = nullptr;
};

TEST_F(CarControl, ATrafficCarOutOfItsOwnersYellowBoxGoesTheNextFrameTheOwnCarNever) {
  Start(2);
  CarController* near = Spawn(0, "Car_Sedan", Vec3(5, 0.3f, 3));
  CarController* far = Spawn(0, "Car_Van", Vec3(120, 0.3f, 0));
  CarController* own = Spawn(0, "Car_Sports", Vec3(-120, 0.3f, 0));
  CarController* theirs = Spawn(1, "Car_Pickup", Vec3(0, 0.3f, 120));  // phone 1's, far from phone 0's camera
  own->_isPlayerOwner = true;
  mc->Step(3);
  // The id is kept because the car itself is about to be removed. Later checks look it up by id
  // and do not touch the pointer far.
  const int farId = far->view()->id();
  ASSERT_TRUE(far->carNPCManager) << "found at start";
  mc->Step(30);
  EXPECT_NE(Copy(0, farId), nullptr) << "no spawner in the scene: no camera box to leave";

  world::NPCSpawner* spawner = Camera(0);
  mc->Step(1);
  // Makes sure the box has been computed and is wide enough for the near car at x = 5, z = 3; with
  // a box centred on the origin, 12 wide reaches 6 to each side.
  ASSERT_GT(spawner->yellowBoxSize.x, 12.0f);
  mc->RunFor(0.5f);
  EXPECT_EQ(Copy(0, farId), nullptr) << "a spawner that comes later is found within half a second";
  mc->Step(2);
  EXPECT_EQ(Copy(1, farId), nullptr) << "and on the other phone";
  CarController* late = Spawn(0, "Car_Van", Vec3(-120, 0.3f, 40));
  ASSERT_NE(late, nullptr);
  const int lateId = late->view()->id();
  // One step is enough this time, as the spawner is already known; the first removal had to allow
  // half a second for finding it.
  mc->Step(1);
  EXPECT_EQ(Copy(0, lateId), nullptr) << "out of the box: gone in the next frame";
  EXPECT_NE(Copy(0, near->view()->id()), nullptr) << "inside the box it stays";
  EXPECT_NE(Copy(0, own->view()->id()), nullptr) << "the own car is never removed by distance";
  EXPECT_NE(Copy(1, theirs->view()->id()), nullptr) << "each phone checks only the cars it owns, against its box";
  EXPECT_EQ(near->spawner.get(), spawner) << "found on first use";
}

// Drag depends on whether anybody drives, and the steering return speed on whether the AI does. A
// player gets drag 0.1 and return speed 2, the AI 0.1 and 5, and a car with no driver 2 and 2.
TEST_F(CarControl, DragAndSteeringReturnFollowWhoDrives) {
  Start(1);
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0));
  mc->Step(3);
  struct Case {
    bool player, ai;
    float drag, adjust;
  } cases[] = {{false, true, 0.1f, 5}, {true, false, 0.1f, 2}, {false, false, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drag);
    car->IsPlayerControlled = c.player;
    car->isFollowingWaypoints = c.ai;
    mc->Step(1);
    EXPECT_FLOAT_EQ(car->_rigidbody->drag(), c.drag);
    EXPECT_FLOAT_EQ(car->SteerAdjustSpeed, c.adjust);
  }
  // Parked: no input, no steering and no heading update.
  car->AngularVelocity = 2;
  car->Throttle = 0.7f;
  car->steerInput = 0.5f;
  float heading = car->HeadingAngle, steer = car->SteerDirection;
  mc->Step(5);
  EXPECT_FLOAT_EQ(car->Throttle, 0);
  EXPECT_FLOAT_EQ(car->steerInput, 0);
  EXPECT_FLOAT_EQ(car->HeadingAngle, heading);
  EXPECT_FLOAT_EQ(car->SteerDirection, steer);
}

TEST_F(CarControl, TheAIFollowsTheRoadAndKeepsItsInputsAtADeadEnd) {
  Start(1);
  // Ahead along +x, then a bend 10 degrees to the left (toward +z).
  std::vector<world::Waypoint*> road = Road(0, {Vec3(0.5f, 0, 0), Vec3(10, 0, std::tan(10 * engine::kDeg2Rad) * 9.5f),
                                                Vec3(30, 0, 20)});
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0));
  mc->Step(2);
  ASSERT_EQ(car->waypointManager.get(), hub->roads.get()) << "the road graph from the hub";
  mc->With(0, [&] {
    // The steps above may already have given the car a waypoint. Clearing it forces the search for
    // the nearest one.
    car->currentWaypoint = nullptr;
    car->FollowWaypoints();
  });
  // The nearest waypoint is 0.5 ahead: within 0.75, so the car moves on to the next.
  EXPECT_EQ(car->currentWaypoint.get(), road[1]);
  // The call that moves on to the next waypoint still steers by the one it reached. The bend shows
  // up in the second call.
  EXPECT_FLOAT_EQ(car->steerInput, 0) << "dead ahead";
  mc->With(0, [&] { car->FollowWaypoints(); });
  // The bend is 10 degrees seen from the first waypoint but about 9.5 from the spawn point (1.675
  // across over 10 ahead), and the tolerance of 0.5 covers both.
  EXPECT_NEAR(car->angleDifference, -10.0f, 0.5f);
  EXPECT_FLOAT_EQ(car->steerInput, 1) << "10 degrees to the left: full lock left";
  EXPECT_FLOAT_EQ(car->Throttle, 0.1f);

  // A dead end leaves throttle and steering as they were.
  mc->With(0, [&] {
    car->currentWaypoint = road[2];
    car->Throttle = 0.42f;
    car->steerInput = -0.3f;
    car->FollowWaypoints();
  });
  EXPECT_FLOAT_EQ(car->Throttle, 0.42f);
  EXPECT_FLOAT_EQ(car->steerInput, -0.3f);
  EXPECT_EQ(car->currentWaypoint.get(), road[2]);

  // Left alone, the AI drives itself down the road.
  mc->With(0, [&] { car->currentWaypoint = nullptr; });
  mc->RunFor(6.0f);
  EXPECT_GT(car->transform().position().x, 5.0f);
  EXPECT_EQ(car->currentWaypoint.get(), road[2]) << "it reached the last waypoint's approach";
}

TEST_F(CarControl, TheAssistSteersBackOntoTheGridOnlyWhenNobodySteers) {
  Start(1);
  // The road's position does not matter here. It is built because Road also makes the hub that
  // carries the controls.
  Road(0, {Vec3(100, 0, 100)});
  mc->With(0, [&] {
    engine::Scene& s = mc->scene(0);
    hub->controls.sterringAssistTgl = &s.CreateGameObject("Assist")->AddComponent<engine::Toggle>();
    hub->controls.joystickLeft = &s.CreateGameObject("JoystickLeft")->AddComponent<engine::Joystick>();
    for (auto* b : {&hub->controls.turnLeftBtn, &hub->controls.turnRightBtn, &hub->controls.gasBtn,
                    &hub->controls.backBtn, &hub->controls.breakBtn})
      *b = &s.CreateGameObject("Btn")->AddComponent<engine::Button>();
  });
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0), 60.0f);  // yaw 30
  mc->Step(2);
  ASSERT_EQ(car->gasBtn.get(), hub->controls.gasBtn.get()) << "the controls come from the hub";
  car->IsPlayerControlled = true;
  car->isFollowingWaypoints = false;
  auto assist = [&] { return mc->With(0, [&] { return car->SteeringAssist(0.0f); }); };
  EXPECT_FLOAT_EQ(assist(), 0) << "the toggle is off";
  hub->controls.sterringAssistTgl->SetIsOnWithoutNotify(true);
  // Straightens the wheel so that the car's yaw of 30 is the sole deviation. The nearest grid
  // angle is 0, which gives a worldRotation of -30 and a full turn of 1.
  mc->With(0, [&] { car->AxleFront->TireLeft->transform().SetLocalRotation(engine::QuatIdentity()); });
  EXPECT_FLOAT_EQ(assist(), 1) << "yaw 30, wheel 0: back by a full turn";
  EXPECT_NEAR(car->worldRotation, -30.0f, 1e-3f);
  EXPECT_FLOAT_EQ(car->nearestAngle, 0);
  hub->controls.joystickLeft->SetInput(0.2f, 0);
  EXPECT_FLOAT_EQ(assist(), 0) << "the player steers with the joystick";
  hub->controls.joystickLeft->SetInput(0, 0);
  car->_isTurnRightPressed = true;
  EXPECT_FLOAT_EQ(assist(), 0) << "the player steers with a button";
  car->_isTurnRightPressed = false;
  car->IsPlayerControlled = false;
  car->isFollowingWaypoints = true;
  EXPECT_FLOAT_EQ(assist(), 0) << "the AI is never assisted";

  // The hold buttons, bound for the driver: held while pressed, on top of what was there.
  bool clicked = false;
  // Added before InstButtons, to show that binding the hold handlers first removes what was on the
  // button.
  hub->controls.gasBtn->onClick.AddListener([&] { clicked = true; });
  car->IsPlayerControlled = true;
  mc->With(0, [&] { car->InstButtons(); });
  hub->controls.gasBtn->Press();
  hub->controls.turnLeftBtn->Press();
  hub->controls.turnRightBtn->Press();
  EXPECT_TRUE(car->_isGasPressed);
  EXPECT_TRUE(car->_isTurnLeftPressed);
  // Pressing only sets flags. A step has to pass before they turn into throttle and steering.
  mc->Step(1);
  EXPECT_FLOAT_EQ(car->Throttle, 1);
  EXPECT_FLOAT_EQ(car->steerInput, 1) << "left and right together: left";
  hub->controls.gasBtn->Release();
  EXPECT_FALSE(car->_isGasPressed);
  EXPECT_FALSE(clicked) << "the old listeners are cleared";
  hub->controls.breakBtn->Press();
  mc->Step(1);
  EXPECT_FLOAT_EQ(car->EBrake, 1);
}

}  // namespace
}  // namespace cartest
