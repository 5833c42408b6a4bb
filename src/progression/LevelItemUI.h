/*
 * Declares a tile that holds its reward's id, its two state flags and references to the widgets
 * that show them. Setup has to come first, since it supplies the id, the manager and the click
 * handler; afterwards the state changes through MarkAsClaimed, while SetLoadingState and
 * SetInteractable touch widgets only.
 */
#pragma once
#include <string>

#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/Ui.h"

namespace progression {

class PlayerLevelManager;

// One level-reward tile: below level (grey, locked), claimable (gold, "+") or claimed (white, locked).
class LevelItemUI : public engine::Component {
 public:
  engine::Ref<engine::Image> rewardImage;
  engine::Ref<engine::Text> textLevel;
  engine::Ref<engine::Text> textPlus;
  engine::Ref<engine::Text> textDescription;
  engine::Ref<engine::Button> button;
  engine::Ref<engine::GameObject> loadingImage;
  // Fields registers these three colours, so the values here are defaults.
  engine::Color notReachedColor{0.5f, 0.5f, 0.5f, 1.0f};
  engine::Color rewardAvailableColor{1.0f, 0.84f, 0.0f, 1.0f};
  engine::Color claimedColor{1.0f, 1.0f, 1.0f, 1.0f};

  void Setup(int level, const std::string& description, engine::SpritePtr rewardSprite, bool isAvailable, bool claimed,
             const std::string& rewardId, PlayerLevelManager* manager, engine::Color colorCase);
  void UpdateButtonState();
  void OnClickClaim();
  void MarkAsClaimed();
  void SetLoadingState(bool isLoading);
  void SetInteractable(bool isInteractable);

  const std::string& id() const { return rewardId; }
  bool claimed() const { return isClaimed; }
  bool available() const { return isRewardAvailable; }

  static void Fields(engine::FieldTable<LevelItemUI>& t);

 private:
  std::string rewardId;
  // Both flags may be set at once; claimed then decides the look.
  bool isClaimed = false;
  bool isRewardAvailable = false;
  engine::Ref<PlayerLevelManager> manager;
};

}  // namespace progression
