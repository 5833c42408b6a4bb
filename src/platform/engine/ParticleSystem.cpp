/*
 * Models a particle system as a clock plus one remaining lifetime per particle. Play opens a
 * cycle; Update ages the particles, turns elapsed time into a number to emit and passes it to
 * Spawn. A cycle ends in two steps: emission stops first, and the system counts as playing until
 * its last particle has died. Update then calls Finish, which applies the stop action.
 */
#include "platform/engine/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"

namespace engine {

namespace {
template <class F>
void ForTree(ParticleSystem& self, bool withChildren, F&& f) {
  if (!withChildren) {
    f(self);
    return;
  }
  for (auto* p : self.gameObject().GetComponentsInChildren<ParticleSystem>(true)) f(*p);
}
}  // namespace

void ParticleSystem::Play(bool withChildren) {
  ForTree(*this, withChildren, [](ParticleSystem& p) {
    // A paused system only resumes: its clock, carry and play count stay as they were.
    if (p.paused_) {
      p.paused_ = false;
      return;
    }
    if (p.playing_ && p.emitting_) return;  // already playing: carries on
    p.playing_ = true;
    p.emitting_ = true;
    p.time_ = 0;
    p.rateCarry_ = 0;
    // Arms Finish for the new cycle; without this the stop action would not run again after a
    // restart.
    p.finishPending_ = true;
    ++p.plays_;
  });
}

void ParticleSystem::Stop(bool withChildren, bool clear) {
  ForTree(*this, withChildren, [clear](ParticleSystem& p) {
    // finishPending_ stays set, so the stop action still runs in the next Update that finds no
    // particle left.
    p.playing_ = false;
    p.paused_ = false;
    p.emitting_ = false;
    if (clear) p.alive_.clear();
  });
}

void ParticleSystem::Pause(bool withChildren) {
  ForTree(*this, withChildren, [](ParticleSystem& p) {
    if (p.playing_) p.paused_ = true;
  });
}

void ParticleSystem::Clear(bool withChildren) {
  ForTree(*this, withChildren, [](ParticleSystem& p) { p.alive_.clear(); });
}

void ParticleSystem::Emit(int count) {
  if (count > 0) Spawn(count);
}

void ParticleSystem::Spawn(long long n) {
  emitted_ += n;
  // Negative when maxParticles was lowered below the number alive; the clamp then adds none. With
  // 998 alive of 1000, a request for 5 adds 2.
  long long room = std::max(0, maxParticles) - (long long)alive_.size();
  n = std::min(n, std::max(0LL, room));
  float life = std::isfinite(startLifetime) ? std::max(0.0f, startLifetime) : 0.0f;
  for (long long i = 0; i < n; ++i) alive_.push_back(life);
}

void ParticleSystem::Awake() {
  if (playOnAwake) Play(false);
}

void ParticleSystem::Update() {
  if (paused_) return;
  float dt = scene().deltaTime();
  // Written as a negation so that a NaN step is refused along with zero and negative ones.
  if (!(dt > 0)) return;
  // Ageing comes before emission: new particles keep their full lifetime until the next step, and
  // the slots of dead ones are free for Spawn.
  for (auto& r : alive_) r -= dt;
  std::erase_if(alive_, [](float r) { return r <= 0; });
  if (playing_ && emitting_) {
    float before = time_;
    time_ += dt;
    float d = std::isfinite(duration) ? std::max(0.0f, duration) : 0.0f;
    float emitFor = dt;
    // The last step emits only for its part inside the duration: with d 5, before 4.9 and dt 0.3,
    // emitFor is 0.1.
    if (!loop && time_ >= d) {
      emitFor = std::max(0.0f, d - before);
      time_ = d;
      emitting_ = false;
    } else if (loop && d > 0) {
      // Keeps the overshoot, so cycles do not drift: 5.1 with a duration of 5 becomes 0.1.
      time_ = std::fmod(time_, d);
    }
    double rate = std::isfinite(rateOverTime) ? std::max(0.0f, rateOverTime) : 0.0f;
    // The fraction carries over between frames. At 10 per second and steps of 0.016, each adds
    // 0.16, so the seventh reaches 1.12, emits one and keeps 0.12.
    rateCarry_ += rate * double(emitFor);
    long long whole = (long long)std::floor(rateCarry_);
    rateCarry_ -= double(whole);
    if (whole > 0) Spawn(whole);
  }
  // A finished cycle plays on until its last particle is gone.
  if (playing_ && !emitting_ && alive_.empty()) playing_ = false;
  if (!playing_ && alive_.empty()) Finish();
}

void ParticleSystem::Finish() {
  if (!finishPending_) return;
  finishPending_ = false;  // once per cycle
  if (stopAction == StopAction::Destroy)
    scene().Destroy(&gameObject());
  else if (stopAction == StopAction::Disable)
    gameObject().SetActive(false);
}

void ParticleSystem::Fields(FieldTable<ParticleSystem>& t) {
  t.field("duration", &ParticleSystem::duration)
      .field("loop", &ParticleSystem::loop)
      .field("playOnAwake", &ParticleSystem::playOnAwake)
      .field("startLifetime", &ParticleSystem::startLifetime)
      .field("startSpeedMin", &ParticleSystem::startSpeedMin)
      .field("startSpeedMax", &ParticleSystem::startSpeedMax)
      .field("startSize", &ParticleSystem::startSize)
      .field("startColor", &ParticleSystem::startColor)
      .field("rateOverTime", &ParticleSystem::rateOverTime)
      .field("maxParticles", &ParticleSystem::maxParticles)
      .field("stopAction", &ParticleSystem::stopAction)
      .custom("enabled", [](ParticleSystem& p, const Json& j, LoadContext& ctx, const std::string& f) {
        bool on = true;
        // An unreadable value leaves the enabled state as it was.
        if (!FieldCodec<bool>::Read(j, on, ctx, f)) return false;
        p.SetEnabled(on);
        return true;
      });
}

}  // namespace engine
