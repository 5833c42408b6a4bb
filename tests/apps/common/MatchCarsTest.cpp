/*
 * Plays short three-phone matches with a fixed number of cars and checks how they are shared out,
 * replicated and hashed. Both tests build their runner from the same options, with other traffic
 * switched off so that exact counts hold. One looks at the cars right after the start and again a
 * few steps later; the other compares hashes of whole runs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "MatchRunner.h"
#include "gameplay/cars/CarController.h"
#include "support/ContentFixture.h"
#include "world/CarNPCManager.h"
#include "world/NPCSpawner.h"

namespace {

citygame::MatchOptions CarOptions(int cars, uint64_t seed = 7) {
  citygame::MatchOptions o;
  o.content = testsupport::RepoContent();
  o.clients = 3;
  o.seconds = 4;
  o.seed = seed;
  o.cars = cars;
  o.populate = false;  // only the cars laid here
  std::ifstream in(engine::Content::DefaultDirectory() + "/input/match_default.txt");
  std::ostringstream s;
  s << in.rdbuf();
  o.inputText = s.str();
  return o;
}

// On the shipped city: the cars start on roads inside their owners' yellow boxes,
// two per phone, every phone shows the others', and the hash covers them.
TEST(MatchCars, TrafficIsLaidInTurnInEachOwnersBoxAndReplicated) {
  citygame::MatchRunner m(CarOptions(6));
  ASSERT_TRUE(m.Start()) << m.error();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Six cars dealt in turn to three phones make two each.
    EXPECT_EQ(m.Cars(i).own, 2);
    engine::Scene& scene = m.runtime().client(size_t(i)).scene();
    auto* spawner = scene.FindObjectOfType<world::NPCSpawner>();
    ASSERT_NE(spawner, nullptr);
    for (auto* car : scene.FindObjectsOfType<gameplay::CarController>()) {
      // A phone also holds copies of other phones' cars, which need not lie in its own box.
      if (!car->isOwner()) continue;
      EXPECT_TRUE(world::NPCSpawner::IsWaypointInBox(car->transform().position(), spawner->camPos,
                                                     spawner->yellowBoxSize));
      EXPECT_TRUE(car->isFollowingWaypoints);
      EXPECT_TRUE(car->npcControlled);
      EXPECT_EQ(car->carNPCManager->CountCars(), 2);
    }
  }
  // The counts below need these steps, which give each phone time to receive the others' cars.
  for (int f = 0; f < 10; ++f) m.Step();
  int total = 0;
  for (int i = 0; i < 3; ++i) total += m.Cars(i).own;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.Cars(i).own + m.Cars(i).seen, total) << "every phone shows every car";
  EXPECT_GE(m.CarStates().size(), size_t(3 * total));
}

TEST(MatchCars, TheSameTrafficTwiceHashesTheSame) {
  // Each call builds a new runner, so nothing carries over from one match to the next.
  auto play = [](int cars, uint64_t seed) {
    citygame::MatchRunner m(CarOptions(cars, seed));
    EXPECT_TRUE(m.Start()) << m.error();
    m.Run();
    return m.StateHash();
  };
  uint64_t a = play(6, 7);
  EXPECT_EQ(a, play(6, 7));
  EXPECT_NE(a, play(0, 7)) << "the cars are in the hash";
}

}  // namespace
