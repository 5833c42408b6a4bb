// A hijack over a roomserver process: the car's owner hands it to the phone whose character
// took its driver's seat, and both phones see the seat.
#include <gtest/gtest.h>

#include "RidingFixture.h"
#include "support/RoomServerProcess.h"
#include "support/UdpPhones.h"

namespace ridetest {
namespace {

struct UdpRide : testsupport::UdpPhones {
  explicit UdpRide(int port) : testsupport::UdpPhones(RideContent(), port) {}
  PlayerController* CharacterOf(int i, int owner) {
    for (auto* pc : scene(i).FindObjectsOfType<PlayerController>())
      if (pc->view() && pc->view()->owner() == net(owner).localActor()) return pc;
    return nullptr;
  }
  CarController* CarOf(int i, int id) {
    net::NetView* v = net(i).findView(id);
    return v ? v->gameObject().GetComponent<CarController>() : nullptr;
  }
};

TEST(RidingUdp, AHijackedTrafficCarGoesToTheHijackersPhoneOverTheRoomServer) {
  testsupport::RoomServerProcess server;
  int port = server.Start(ROOMSERVER_PATH);
  ASSERT_GT(port, 0);
  UdpRide u(port);
  int a = u.Add();
  int b = u.Add();
  ASSERT_TRUE(u.EnterRoom(a, true, "ride", "RideTestScene"));
  ASSERT_TRUE(u.EnterRoom(b, false, "ride", "RideTestScene"));
  ASSERT_TRUE(u.Until([&] { return u.CharacterOf(a, b) && u.CharacterOf(b, a) && u.CharacterOf(a, a); }));
  // Phone b's traffic car, a pedestrian at its wheel.
  CarController* car = nullptr;
  {
    engine::CurrentClientScope scope(u.runtime.client(size_t(b)));
    engine::GameObject* go = u.net(b).instantiate("Car_Sedan", engine::Vec3(0, 0.3f, 0), CarController::BodyRotation(0), 0);
    ASSERT_NE(go, nullptr);
    car = go->GetComponent<CarController>();
  }
  const int id = car->view()->id();
  ASSERT_TRUE(u.Until([&] { return u.CarOf(a, id) != nullptr; }));
  for (int i : {a, b}) {
    u.CarOf(i, id)->isFollowingWaypoints = false;
    u.CarOf(i, id)->EnableNPCControlled(true);
  }
  // Parked: the traffic car's start-off roll has ended on both phones.
  car->_rigidbody->SetVelocity(engine::Vec3(0.0f));
  u.Until([] { return false; }, 1.0);
  // Phone a's character steps into the left door and presses enter.
  PlayerController* hijacker = u.CharacterOf(a, a);
  engine::Vec3 door = u.CarOf(a, id)->transform().Find("door1")->position();
  hijacker->transform().SetPosition({door.x, 0.05f, door.z});
  hijacker->rb->SetVelocity(engine::Vec3(0.0f));
  u.Until([] { return false; }, 0.1);
  u.runtime.client(size_t(a)).input().SetKey("f", true);
  u.Until([] { return false; }, 0.1);
  u.runtime.client(size_t(a)).input().SetKey("f", false);
  ASSERT_TRUE(u.Until([&] { return car->view()->owner() == u.net(a).localActor(); }, 5)) << "handed over";
  ASSERT_TRUE(u.Until([&] {
    PlayerController* seen = u.CharacterOf(b, a);
    return seen && seen->transform().parent() == car->driver.get();
  }, 3)) << "phone b sees the hijacker at the wheel";
  EXPECT_EQ(hijacker->transform().parent(), u.CarOf(a, id)->driver.get());
  EXPECT_FALSE(car->npcControlled);
  EXPECT_TRUE(u.CarOf(a, id)->isOwner());
}

}  // namespace
}  // namespace ridetest
