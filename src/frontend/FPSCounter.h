#pragma once
#include <functional>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ui.h"

namespace frontend {

// A smoothed frame rate, the ping and the app version, refreshed on the game
// clock (so not while the game is paused) every updateInterval seconds.
class FPSCounter : public engine::Component {
 public:
  engine::Ref<engine::Text> fpsText;      // each optional
  engine::Ref<engine::Text> pingText;
  engine::Ref<engine::Text> versionText;
  float deltaTime = 0;                    // smoothed unscaled frame time; starts at 0
  float updateInterval = 0.5f;
  float nextUpdate = 0;                   // game time of the next refresh

  // The multiplayer service's current ping in whole milliseconds (the phone's
  // net client; 0 while it has none). Tests may set their own.
  std::function<int()> pingSource;
  void SetPingSource(std::function<int()> source) { pingSource = std::move(source); }

  void Start() override;
  void Update() override;
  void UpdateFPS();
  void UpdatePing();

  static void Fields(engine::FieldTable<FPSCounter>& t);
};

}  // namespace frontend
