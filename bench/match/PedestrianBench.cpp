// Pedestrians in a whole match: one frame of 8 phones on the shipped city, each
// owning 5 of 40 pedestrians mirrored everywhere, walking, a quarter of them
// fleeing from the row and some turning on it and shooting. "per_client_frame"
// is one phone's share of the frame. Beside it, the dearest fleeing plan: all
// nine downward rays hit ground whose path is incomplete (a roof), so all nine
// paths are computed before the cornered pedestrian turns to chasing.
#include <benchmark/benchmark.h>

#include <limits>

#include "ShippedMatch.h"
#include "gameplay/pedestrians/NPCController.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/Layers.h"
#include "platform/nav/NavMeshAgent.h"
#include "platform/net/NetView.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"

namespace {

using benchmatch::LongScript;
using gameplay::NPCController;
using State = NPCController::NPCState;

// Sends a quarter of each phone's own pedestrians fleeing from the nearest
// character, and every eighth after it to shoot.
void Stir(citygame::MatchRunner& match) {
  auto& rt = match.runtime();
  for (size_t i = 0; i < rt.clientCount(); ++i) {
    engine::Client& c = rt.client(i);
    engine::CurrentClientScope scope(c);
    auto characters = c.scene().FindObjectsOfType<gameplay::PlayerController>();
    int k = 0;
    for (auto* n : c.scene().FindObjectsOfType<NPCController>()) {
      if (!n->isOwner() || n->_isDead) continue;
      ++k;
      if (k % 4 != 0 && k % 8 != 1) continue;
      gameplay::PlayerController* near = nullptr;
      float best = std::numeric_limits<float>::max();
      for (auto* pc : characters) {
        float d = engine::Distance(pc->transform().position(), n->transform().position());
        if (d < best) {
          best = d;
          near = pc;
        }
      }
      if (!near) continue;
      n->target = &near->gameObject();
      if (k % 4 == 0 && n->currentState == State::Wandering) n->ChangeState(State::Fleeing);
      else if (k % 8 == 1 && n->currentState == State::Wandering) n->ChangeState(State::Chasing);
    }
  }
}

void BM_MatchFramePedestrians(benchmark::State& state) {
  citygame::MatchOptions o;
  o.clients = int(state.range(0));
  o.pedestrians = int(state.range(1));
  o.seconds = 2;
  o.inputText = LongScript();
  auto played = benchmatch::Played(state, o);
  if (!played) return;
  citygame::MatchRunner& match = *played;
  Stir(match);
  int frames = 0;
  for (auto _ : state) {
    match.Step();
    if (++frames % 300 == 0) Stir(match);
  }
  state.counters["clients"] = double(o.clients);
  state.counters["pedestrians"] = double(o.pedestrians);
  state.counters["per_client_frame"] = benchmark::Counter(double(state.iterations()) * o.clients,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// A fixed stretch of the match, so every run measures the same frames.
// Beside the same match without them, so a busy machine shows in both.
BENCHMARK(BM_MatchFramePedestrians)->Args({8, 0})->Args({8, 40})->Iterations(600)->Unit(benchmark::kMicrosecond);

void BM_FleeingPlanWorst(benchmark::State& state) {
  citygame::MatchOptions o;
  o.clients = 1;
  o.pedestrians = 1;
  o.seconds = 0.5f;
  auto played = benchmatch::Played(state, o);
  if (!played) return;
  citygame::MatchRunner& match = *played;
  engine::Client& c = match.runtime().client(0);
  engine::CurrentClientScope scope(c);
  NPCController* n = c.scene().FindObjectOfType<NPCController>();
  auto* pc = c.scene().FindObjectOfType<gameplay::PlayerController>();
  // The widest building: every sample behind the pedestrian lands on its roof.
  const int build = engine::Layers::NameToLayer("Build");
  physics::BoxCollider* roof = nullptr;
  for (auto* b : c.scene().FindObjectsOfType<physics::BoxCollider>())
    if (b->gameObject().layer() == build && b->size().y > 2 && b->size().z > 4 &&
        (!roof || b->size().x > roof->size().x))
      roof = b;
  if (!n || !pc || !roof || roof->size().x < 11) {
    state.SkipWithError("no pedestrian, character or building wide enough");
    return;
  }
  engine::Vec3 centre = roof->transform().position();
  engine::Vec3 at(centre.x + roof->size().x * 0.5f + 0.6f, 0, centre.z);
  n->agent->Warp(at);
  n->transform().SetPosition(n->agent->nextPosition());
  pc->transform().SetPosition(n->transform().position() + engine::Vec3(1.5f, 0, 0));
  n->target = &pc->gameObject();
  // How many of the nine samples land on the building (each then costs a path).
  int onRoof = 0;
  physics::QueryFilter f;
  f.layerMask = uint32_t(engine::Layers::GetMask({"Build"}));
  for (int d = 2; d <= 10; ++d) {
    physics::RaycastHit hit;
    engine::Vec3 p = n->transform().position() + engine::Vec3(-float(d), 0, 0);
    if (physics::PhysicsWorld::Of(c.scene()).Raycast({p.x, 40, p.z}, {0, -1, 0}, hit, physics::kInfinity, f) &&
        hit.collider == roof)
      ++onRoof;
  }
  state.counters["samples_on_roof"] = double(onRoof);
  int cornered = 0;
  for (auto _ : state) {
    n->ChangeState(State::Fleeing);  // plans on its next step
    n->FleeingStep();
    cornered += n->currentState == State::Chasing;
  }
  state.counters["cornered"] = double(cornered) / double(state.iterations());
}
BENCHMARK(BM_FleeingPlanWorst)->Unit(benchmark::kMicrosecond);

}  // namespace
