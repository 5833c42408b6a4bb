#include <cmath>
#include <string>

#include "RidingFixture.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Input.h"

namespace ridetest {
namespace {

using engine::Vec3;

TEST_F(Riding, HijackingATrafficCarAnotherPhoneOwnsHandsItOverAndDrivesEverywhere) {
  Start(3);
  const int car = SpawnCar(2, Vec3(0, 0.3f, 0));
  MakeTraffic(car);
  const int pedsBefore = PedestrianCount(1);
  Board(0, car, "door1");

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CarController* c = Car(i, car);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SeatOf(i, 0), "Driver");
    EXPECT_EQ(c->view()->owner(), Actor(0)) << "the car's owner handed it over";
    EXPECT_FALSE(c->npcControlled) << "the pedestrian driver is out";
    EXPECT_FALSE(c->isFollowingWaypoints) << "the AI is off";
    EXPECT_TRUE(Character(i, 0)->_inCar);
  }
  EXPECT_TRUE(Car(0, car)->IsPlayerControlled);
  // The punch, on another phone's copy of the hijacker.
  PlayerController* seen = Character(1, 0);
  ASSERT_NE(seen->shootSoundAS, nullptr);
  EXPECT_FALSE(seen->shootSoundAS->played().empty()) << "the bare-hands hit sound";
  // The ousted driver is thrown out by the centre exit, on every phone.
  EXPECT_EQ(PedestrianCount(1), pedsBefore + 1);
  for (auto* npc : mc->scene(0).FindObjectsOfType<NPCController>())
    EXPECT_LT(engine::Distance(npc->transform().position(), Car(0, car)->ExitPoint(2)->position()), 1.5f);

  // The drive is seen everywhere.
  const Vec3 start = Car(1, car)->transform().position();
  mc->client(0).input().SetAxis("Vertical", 1);
  mc->RunFor(2.0f);
  mc->client(0).input().SetAxis("Vertical", 0);
  mc->RunFor(0.5f);
  for (int i = 0; i < 3; ++i)
    EXPECT_GT(engine::Distance(Car(i, car)->transform().position(), start), 1.0f) << "phone " << i;
}

TEST_F(Riding, ASecondPlayerSitsAsPassengerAndBothGetOutOnFoot) {
  Start(2);
  const int car = SpawnCar(0, Vec3(0, 0.3f, 0));
  Board(0, car, "door1");
  Board(1, car, "door2");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(SeatOf(i, 0), "Driver");
    EXPECT_EQ(SeatOf(i, 1), "Passengers");
    EXPECT_EQ(Car(i, car)->view()->owner(), Actor(0)) << "a passenger takes no car";
  }
  PressLeave(1);
  PressLeave(0);
  mc->RunFor(1.5f);
  for (int i = 0; i < 2; ++i)
    for (int who = 0; who < 2; ++who) {
      EXPECT_EQ(SeatOf(i, who), "");
      EXPECT_FALSE(Character(i, who)->_inCar);
    }
  EXPECT_EQ(NearestExit(0, car), 0) << "the driver by the left door";
  EXPECT_EQ(NearestExit(1, car), 1) << "the passenger by the right door";
  EXPECT_FALSE(Own(0)->_isEjection) << "a slow car lets its driver walk out";
  EXPECT_EQ(Car(0, car)->driverCount, 0);
  EXPECT_EQ(Car(0, car)->passengerCount, 0);
}

}  // namespace
}  // namespace ridetest
