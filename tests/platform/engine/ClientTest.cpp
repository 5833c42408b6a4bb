// Clients stepped alike stay alike, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

#include "platform/engine/Engine.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Draws random numbers both in a routine and in the fixed update. All of them come from the
// client's one generator, so a change in the order of these calls alters everything drawn
// afterwards.
struct Wanderer : Component {
  void Start() override { StartRoutine(Life()); }
  Routine Life() {
    for (;;) {
      co_await Wait(client().rng().Range(0.05f, 0.3f));
      GameObject* s = scene().Instantiate("EdgeSpark", transform().position(), Euler(0, client().rng().Range(0.0f, 360.0f), 0));
      // The lifetime is drawn only if the spark was made, so a failed spawn would also shift the
      // random sequence.
      if (s) scene().Destroy(s, client().rng().Range(0.0f, 0.5f));
      co_await Frames(client().rng().Range(0, 3));
    }
  }
  void FixedUpdate() override {
    Rng& r = client().rng();
    transform().Translate(Vec3(r.Range(-1.0f, 1.0f), 0, r.Range(-1.0f, 1.0f)) * scene().deltaTime());
    transform().Rotate(Vec3(0, r.Range(-30.0f, 30.0f) * scene().deltaTime(), 0));
  }
};

struct Spark : Component {
  void Update() override {
    transform().Translate(transform().forward() * scene().deltaTime());
    // Each frame has a 2 in 100 chance of switching the spark off, which changes the active flag
    // in the hash.
    if (client().rng().Value() < 0.02f) gameObject().SetActive(false);
  }
};

// Folds a client's visible state into one number, byte by byte, with an xor and a multiply. The
// order of objects matters as much as their values.
uint64_t StateHash(Client& c) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* p, size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  Scene& s = c.scene();
  int frame = s.frameCount();
  double time = s.timeAsDouble();
  mix(&frame, sizeof frame);
  mix(&time, sizeof time);
  for (auto& go : s.objects()) {
    if (!go) continue;
    mix(go->name().data(), go->name().size());
    bool active = go->activeSelf();
    mix(&active, sizeof active);
    // Positions and rotations go in as raw bytes, so a difference in the last bit of a float is
    // enough to change the hash.
    Vec3 p = go->transform().position();
    Quat q = go->transform().rotation();
    mix(&p, sizeof p);
    mix(&q, sizeof q);
  }
  // The next random number is taken from a copy, because drawing from the client's own generator
  // would change the play being measured.
  Rng copy = c.rng();
  uint64_t next = copy.NextU64();
  mix(&next, sizeof next);
  return h;
}

TEST(DeterminismTest, IdenticalClientsSteppedAlikeStayBitIdentical) {
  // The names must be registered before the scene and template that mention them are loaded.
  ComponentRegistry::Global().Register<Wanderer>("EdgeWanderer");
  ComponentRegistry::Global().Register<Spark>("EdgeSpark");
  auto content = std::make_shared<Content>();
  content->AddTemplate("EdgeSpark", Json::parse(R"({"name": "Spark", "components": [{"type": "EdgeSpark"}]})"));
  content->AddScene("Field", Json::parse(R"({"objects": [
    {"name": "w1", "components": [{"type": "EdgeWanderer"}]},
    {"name": "w2", "position": [5, 0, 0], "components": [{"type": "EdgeWanderer"}]},
    {"name": "w3", "position": [0, 0, 5], "components": [{"type": "EdgeWanderer"}]}]})"));
  // Each call builds a fresh runtime with one client per seed and returns a hash for every client
  // after every frame. Comparing whole lists catches a difference that later evens out.
  auto run = [&](std::vector<uint64_t> seeds) {
    Runtime rt(content);
    for (uint64_t seed : seeds) {
      Client& c = rt.AddClient(ClientOptions{"d" + std::to_string(seed), seed, "", "", nullptr});
      CurrentClientScope s(c);
      EXPECT_TRUE(c.scene().LoadSceneNow("Field"));
    }
    std::vector<std::vector<uint64_t>> hashes(seeds.size());
    for (int f = 0; f < 600; ++f) {
      // Frames 0, 7, 14 and so on last 0.05 s, so the clients are compared under uneven frame
      // times.
      rt.Step(f % 7 == 0 ? 0.05f : 1 / 60.0f);
      for (size_t i = 0; i < seeds.size(); ++i) hashes[i].push_back(StateHash(rt.client(i)));
    }
    // The scene starts with three objects, so a larger count shows that sparks were really
    // spawned.
    EXPECT_GT(rt.client(0).scene().objectCount(), 3u);
    return hashes;
  };
  // Seed 11 runs twice side by side here and once alone below, so neither a neighbouring client
  // nor an earlier run may influence the result.
  auto first = run({11, 11, 12});
  auto second = run({11});
  EXPECT_EQ(first[0], first[1]);
  EXPECT_EQ(first[0], second[0]);
  EXPECT_NE(first[0].back(), first[2].back());  // the seed matters, so the hash sees the play
}

}  // namespace
