/*
 * Fills one reward tile and keeps its button in step with two flags, claimed and available. Setup
 * stores the flags before UpdateButtonState reads them, and a click goes through OnClickClaim to
 * the manager with the tile itself as argument. The click does not mark the tile claimed; that
 * takes a call to MarkAsClaimed.
 */
#include "progression/LevelItemUI.h"

#include "progression/PlayerLevelManager.h"

namespace progression {

void LevelItemUI::Setup(int level, const std::string& description, engine::SpritePtr rewardSprite, bool isAvailable,
                        bool claimed, const std::string& id, PlayerLevelManager* owner, engine::Color colorCase) {
  rewardId = id;
  manager = owner;
  isRewardAvailable = isAvailable;
  isClaimed = claimed;
  if (rewardImage) rewardImage->color = colorCase;
  if (textLevel) textLevel->SetText(std::to_string(level));
  if (textDescription) textDescription->SetText(description);
  if (rewardImage) {
    // Tested before the move, because the pointer is given away on the next line.
    bool shown = bool(rewardSprite);
    if (shown) rewardImage->sprite = std::move(rewardSprite);
    rewardImage->gameObject().SetActive(shown);
  }
  UpdateButtonState();
  if (button) {
    // Setup can run again on the same tile; without this, each run would add another claim handler
    // to one click.
    button->onClick.RemoveAllListeners();
    button->onClick.AddListener(*this, [this] { OnClickClaim(); });
  }
}

void LevelItemUI::UpdateButtonState() {
  engine::Color color = notReachedColor;
  bool interactable = false;
  std::string plus = " ";
  // Claimed is tested first, so a tile that is both available and claimed stays locked.
  if (isClaimed) {
    color = claimedColor;
  } else if (isRewardAvailable) {
    color = rewardAvailableColor;
    interactable = true;
    plus = "+";
  }
  if (button) {
    button->interactable = interactable;
    if (auto* img = button->GetComponent<engine::Image>()) img->color = color;
  }
  if (textPlus) textPlus->SetText(plus);
}

void LevelItemUI::OnClickClaim() {
  // SetInteractable can enable the button without regard to the flags, so they are tested again
  // here.
  if (!isRewardAvailable || isClaimed) return;
  if (PlayerLevelManager* m = manager.get()) m->ClaimReward(rewardId, this);
}

void LevelItemUI::MarkAsClaimed() {
  isClaimed = true;
  UpdateButtonState();
}

void LevelItemUI::SetLoadingState(bool isLoading) {
  if (loadingImage) loadingImage->SetActive(isLoading);
}

void LevelItemUI::SetInteractable(bool isInteractable) {
  if (button) button->interactable = isInteractable;
}

void LevelItemUI::Fields(engine::FieldTable<LevelItemUI>& t) {
  t.field("rewardImage", &LevelItemUI::rewardImage)
      .field("textLevel", &LevelItemUI::textLevel)
      .field("textPlus", &LevelItemUI::textPlus)
      .field("textDescription", &LevelItemUI::textDescription)
      .field("button", &LevelItemUI::button)
      .field("loadingImage", &LevelItemUI::loadingImage)
      .field("notReachedColor", &LevelItemUI::notReachedColor)
      .field("rewardAvailableColor", &LevelItemUI::rewardAvailableColor)
      .field("claimedColor", &LevelItemUI::claimedColor);
}

}  // namespace progression
