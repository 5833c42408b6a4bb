#pragma once
// Particles as state: whether a system plays, what it was told to emit and how
// many particles would be alive. Nothing is drawn and no random numbers are
// drawn (the client's generator stays the game's alone).
#include <vector>

#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"

namespace engine {

class ParticleSystem : public Component {
 public:
  enum class StopAction { None, Disable, Destroy };

  float duration = 5.0f;  // seconds of emission per cycle
  bool loop = true;
  bool playOnAwake = true;
  float startLifetime = 5.0f;
  // Each particle's start speed lies in min..max (the game sets ranges; nothing moves here).
  float startSpeedMin = 5.0f, startSpeedMax = 5.0f;
  float startSize = 1.0f;
  Color startColor = Color::White();
  float rateOverTime = 10.0f;  // particles per second while emitting
  int maxParticles = 1000;
  // Colour over each particle's lifetime: keys by time 0..1; empty means none.
  struct ColorKey {
    float time = 0;
    Color color;
    bool operator==(const ColorKey&) const = default;
  };
  std::vector<ColorKey> colorOverLifetime;
  // What happens once a system that does not loop has finished and its particles are gone.
  StopAction stopAction = StopAction::None;

  // Starts (or restarts after Stop) a cycle; children with particle systems too.
  void Play(bool withChildren = true);
  // Ends emission; with clear the alive particles go at once.
  void Stop(bool withChildren = true, bool clear = false);
  void Pause(bool withChildren = true);
  void Clear(bool withChildren = true);
  // Emits now, playing or not (capped by maxParticles).
  void Emit(int count);

  // True from Play until the cycle has ended (a system that does not loop, after its
  // duration) and its last particle is gone, or until Stop.
  bool isPlaying() const { return playing_ && !paused_; }
  bool isPaused() const { return paused_; }
  bool isStopped() const { return !playing_ && alive_.empty(); }
  bool isEmitting() const { return playing_ && !paused_ && emitting_; }
  bool IsAlive() const { return playing_ || !alive_.empty(); }
  float time() const { return time_; }
  int particleCount() const { return int(alive_.size()); }
  // Every particle ever emitted by this system.
  long long emittedCount() const { return emitted_; }
  // How many cycles Play has started.
  int playCount() const { return plays_; }

  void Awake() override;
  void Update() override;
  static void Fields(FieldTable<ParticleSystem>& t);

 private:
  void Spawn(long long n);
  void Finish();
  bool playing_ = false, paused_ = false, emitting_ = false, finishPending_ = false;
  float time_ = 0;
  double rateCarry_ = 0;
  long long emitted_ = 0;
  int plays_ = 0;
  std::vector<float> alive_;  // remaining lifetime of each particle
};

template <>
inline constexpr int kEnumCount<ParticleSystem::StopAction> = 3;

}  // namespace engine
