// A car driven on one phone, mirrored on another phone over a roomserver process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "CarFixture.h"
#include "support/RoomServerProcess.h"
#include "support/UdpPhones.h"

namespace cartest {
namespace {

using gameplay::CarController;

struct UdpPhones : testsupport::UdpPhones {
  explicit UdpPhones(int port) : testsupport::UdpPhones(CarContent(), port) {}
  CarController* CarOf(int i, int viewId) {
    for (auto* c : scene(i).FindObjectsOfType<CarController>())
      if (c->view() && c->view()->id() == viewId) return c;
    return nullptr;
  }
};

float Median(std::vector<float> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

TEST(CarUdp, TheOtherProcessesCopyHoversAndKnowsTheForwardSpeed) {
  testsupport::RoomServerProcess server;
  int port = server.Start(ROOMSERVER_PATH);
  ASSERT_GT(port, 0);
  UdpPhones u(port);
  int a = u.Add();
  int b = u.Add();
  ASSERT_TRUE(u.EnterRoom(a, true, "cars", "CarTestScene"));
  ASSERT_TRUE(u.EnterRoom(b, false, "cars", "CarTestScene"));
  CarController* car = nullptr;
  {
    engine::CurrentClientScope scope(u.runtime.client(size_t(a)));
    engine::GameObject* go =
        u.net(a).instantiate("Car_Sedan", engine::Vec3(0, 0.3f, 0), CarController::BodyRotation(0.5f), 0);
    ASSERT_NE(go, nullptr);
    car = go->GetComponent<CarController>();
  }
  car->isFollowingWaypoints = false;
  car->IsPlayerControlled = true;
  u.runtime.client(size_t(a)).input().SetAxis("Vertical", 1);
  int id = car->view()->id();
  ASSERT_TRUE(u.Until([&] { return u.CarOf(b, id) != nullptr; }));
  CarController* copy = u.CarOf(b, id);
  // Under way for a while: the copy follows the stream at its own pace.
  ASSERT_TRUE(u.Until([&] { return car->dotForward > 4.0f; }));
  // The other process's packets come on the wall clock, the frames on the scene's:
  // one frame may bring several, so single frames spike. Medians over the window.
  std::vector<float> copySpeeds, carSpeeds;
  u.Until([&] {
    copySpeeds.push_back(copy->dotForward);
    carSpeeds.push_back(car->dotForward);
    return false;
  }, 1.5);
  EXPECT_TRUE(copy->_rigidbody->isKinematic());
  EXPECT_TRUE(copy->_isGround);
  float seen = Median(copySpeeds), driven = Median(carSpeeds);
  EXPECT_GT(seen, 0.6f * driven) << "the copy's forward speed comes from its motion";
  EXPECT_LT(seen, 1.6f * driven);
}

}  // namespace
}  // namespace cartest
