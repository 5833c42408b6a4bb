/*
 * Smooths the frame time on every update but rewrites the texts only when the game clock reaches
 * the next refresh. The version is written once, at start.
 */
#include "frontend/FPSCounter.h"

#include <cmath>

#include "platform/engine/Client.h"
#include "platform/engine/Scene.h"
#include "platform/net/Client.h"

namespace frontend {

void FPSCounter::Start() {
  if (engine::Text* t = versionText.get()) t->SetText(client().app().version);
}

void FPSCounter::Update() {
  // Moves a tenth of the way to the newest frame: from 0.020 s, a 0.030 s frame gives 0.021 s,
  // shown as 48 FPS.
  deltaTime += (scene().unscaledDeltaTime() - deltaTime) * 0.1f;
  if (scene().time() >= nextUpdate) {
    UpdateFPS();
    UpdatePing();
    // Counted from now, not from the missed deadline, so a long frame brings no run of catch-up
    // refreshes.
    nextUpdate = scene().time() + updateInterval;
  }
}

void FPSCounter::UpdateFPS() {
  engine::Text* t = fpsText.get();
  if (!t) return;
  // A frame of no time has no rate to show.
  long fps = deltaTime > 0 ? std::lround(1.0 / double(deltaTime)) : 0;
  t->SetText(std::to_string(fps) + " FPS");
}

void FPSCounter::UpdatePing() {
  engine::Text* t = pingText.get();
  if (!t) return;
  int ping = 0;
  // A source that was set wins over the net client.
  if (pingSource) {
    ping = pingSource();
  } else if (auto* net = client().FindService<net::Client>()) {
    ping = net->pingMs();  // looked up, not made: a menu without a connection shows 0
  }
  t->SetText("Ping: " + std::to_string(ping) + " ms");
}

void FPSCounter::Fields(engine::FieldTable<FPSCounter>& t) {
  t.field("fpsText", &FPSCounter::fpsText)
      .field("pingText", &FPSCounter::pingText)
      .field("versionText", &FPSCounter::versionText)
      .field("updateInterval", &FPSCounter::updateInterval);
}

}  // namespace frontend
