// The ride of the default match: phone 1 drives its own car with phone 2 and a
// follower beside it, and everyone gets out again.
#include <gtest/gtest.h>

#include "DefaultMatch.h"
#include "MatchRunner.h"
#include "gameplay/cars/CarController.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "rooms/PlayerManager.h"

namespace {

using matchtest::DefaultMatch;

bool StartsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

TEST(MatchRide, PhoneOneDrivesItsOwnCarWithPhoneTwoBesideItAndEveryoneGetsOut) {
  citygame::MatchOptions o = DefaultMatch(27);
  o.populate = false;  // no traffic: the ride's own car is the one car of the match
  citygame::MatchRunner m(o);
  ASSERT_TRUE(m.Start()) << m.error();
  auto runTo = [&](float t) {
    while (m.matchTime() < t) m.Step();
  };
  // The shipped screen's radio button shows while its phone sits in a car.
  auto radioButtonShown = [&](int i) {
    auto* hub = m.runtime().client(size_t(i)).scene().FindObjectOfType<rooms::PlayerManager>();
    return hub && hub->radioButton && hub->radioButton->activeSelf();
  };
  runTo(12.0f);
  EXPECT_TRUE(StartsWith(m.RideLine(0), "on foot; cars none")) << m.RideLine(0);
  runTo(17.0f);
  // Phone 1's own car: the one car of phone 1's line, owned by actor 1.
  const std::string own = m.RideLine(0);
  const size_t colon = own.find(":1");
  ASSERT_NE(colon, std::string::npos) << own;
  const std::string carId = own.substr(own.rfind(' ', colon) + 1, colon - own.rfind(' ', colon) - 1);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string line = m.RideLine(i);
    EXPECT_NE(line.find(" " + carId + ":1"), std::string::npos) << "phone 1 owns its car everywhere: " << line;
  }
  EXPECT_TRUE(StartsWith(m.RideLine(0), "driver")) << m.RideLine(0);
  EXPECT_TRUE(StartsWith(m.RideLine(1), "passenger")) << m.RideLine(1);
  EXPECT_TRUE(StartsWith(m.RideLine(2), "on foot")) << m.RideLine(2);
  EXPECT_TRUE(radioButtonShown(0));
  EXPECT_TRUE(radioButtonShown(1));
  EXPECT_FALSE(radioButtonShown(2));
  auto carAt = [&] {
    net::NetView* v = net::Client::For(m.runtime().client(2)).findView(std::stoi(carId));
    return v ? v->transform().position() : engine::Vec3(0.0f);
  };
  const engine::Vec3 before = carAt();
  runTo(21.5f);
  EXPECT_GT(engine::Distance(carAt(), before), 5.0f) << "the drive, seen on phone 3";
  runTo(26.5f);
  EXPECT_TRUE(StartsWith(m.RideLine(0), "on foot")) << m.RideLine(0);
  EXPECT_TRUE(StartsWith(m.RideLine(1), "on foot")) << m.RideLine(1);
  EXPECT_FALSE(radioButtonShown(0));
  EXPECT_FALSE(radioButtonShown(1));
}

}  // namespace
