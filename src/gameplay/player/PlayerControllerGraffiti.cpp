// The player's graffiti: a local decal on every phone, ten at most per character.
#include <algorithm>

#include "gameplay/MatchHost.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/net/NetView.h"
#include "platform/services/DecalProjector.h"

namespace gameplay {

void PlayerController::InstantiateGraffitiWithCooldown(engine::Image* cooldownImage) {
  if (!isOwner() || isCooldown || _isDead) return;
  // Set here, not in the routine's first step, so a second press in the same frame does nothing.
  isCooldown = true;
  graffitiCooldown_ = StartRoutine(CooldownCoroutine(engine::Ref<engine::Image>(cooldownImage)));
  InstantiateGraffiti();
  view_->rpc(&PlayerController::InstantiateGraffiti, net::Target::Others);
}

engine::Routine PlayerController::CooldownCoroutine(engine::Ref<engine::Image> cooldownImage) {
  isCooldown = true;
  const float start = scene().time();
  while (true) {
    const float elapsed = scene().time() - start;
    if (elapsed >= kGraffitiCooldown) break;
    if (cooldownImage) cooldownImage->fillAmount = 1 - elapsed / kGraffitiCooldown;
    co_await engine::NextFrame();
  }
  if (cooldownImage) cooldownImage->fillAmount = 0;
  isCooldown = false;
}

void PlayerController::InstantiateGraffiti() {
  // A guest, or a picture that failed to load: nobody draws anything.
  if (!graffitiTexture || _isDead || prefabGraffiti.empty()) return;
  MatchHost* host = Host();
  // Only the owner measures the ground below its character; other copies spray where they stand.
  const float down = isOwner() ? distanceToGround : 0.0f;
  const engine::Vec3 at = transform().position() - engine::Vec3(0, down, 0);
  const float z = corpus ? corpus->transform().localEulerAngles().z : 0.0f;
  engine::GameObject* decal = scene().Instantiate(prefabGraffiti.name, at, engine::Euler(90, 0, -z),
                                                  host ? host->GraffitiParent() : nullptr);
  if (!decal) return;
  if (auto* projector = decal->GetComponent<services::DecalProjector>()) {
    // A material of its own: the template's is shared by every decal made from it.
    projector->material = projector->material ? projector->material->Clone() : std::make_shared<engine::Material>();
    projector->material->SetMainTexture(graffitiTexture);
    projector->sprite = engine::Sprite::FromTexture(graffitiTexture, {0.5f, 0.5f}, 100.0f);
  }
  std::erase_if(graffitiList, [](const engine::Ref<engine::GameObject>& g) { return !g; });
  graffitiList.emplace_back(decal);
  if (int(graffitiList.size()) > std::max(0, maxGraffitiCount)) {
    if (engine::GameObject* oldest = graffitiList.front().get())
      if (!oldest->destroyPending()) scene().Destroy(oldest);
    graffitiList.erase(graffitiList.begin());
  }
}

}  // namespace gameplay
