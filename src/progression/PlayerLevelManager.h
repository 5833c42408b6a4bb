#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/PlayerData.h"
#include "frontend/MenuProgression.h"
#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Json.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/Ui.h"
#include "progression/LevelItemUI.h"

namespace progression {

class CaseManager;

// One row of the level rewards, authored.
struct Reward {
  int level = 0;
  std::string rewardId;
  std::string description;
  engine::SpritePtr rewardImage;
  engine::Color color = engine::Color::White();

  static void Fields(engine::FieldTable<Reward>& t);
};

// The menu's level screen: the experience bar and one tile per reward row.
// A claim records its id in the cloud list by transaction (refused when the id
// is there already), then grants. A grant that fails takes only its own id out
// of the cloud list again, so the reward is neither lost nor granted twice;
// the local list follows the cloud's after every claim. Experience awards take
// their turn with the phone's other read-modify-writes, so quick awards add up.
class PlayerLevelManager : public engine::Component, public frontend::LevelList {
 public:
  using Callback = std::function<void(bool)>;

  data::PlayerData* playerData = nullptr;
  engine::TemplateRef levelItemPrefab;
  engine::Ref<engine::GameObject> gridLayoutGroup;
  std::vector<Reward> rewardsList;
  engine::Ref<engine::GameObject> loadingPanel;
  engine::Ref<CaseManager> caseManager;
  engine::Ref<engine::Image> xpBarFill;
  engine::Ref<engine::Text> xpText;
  engine::Ref<engine::Text> levelText;
  engine::Ref<engine::GameObject> btnNotificationEffect;

  engine::Routine GenerateLevelItems() override;
  engine::Routine UpdateRewardsAndLevels();
  void UpdateXPBar();
  // onDone (may be empty) hears whether the award was stored.
  engine::Routine AddXPOnServer(int amount, bool _updateInterfase, Callback onDone = {});
  void AddXPButton();
  void AddXPThauthendButton();

  void ClaimReward(const std::string& rewardId, LevelItemUI* itemUI);
  engine::Routine ClaimRewardWithTransaction(std::string rewardId, engine::Ref<LevelItemUI> itemUI, Callback onComplete);
  engine::Routine GiveRewardWithResult(std::string rewardId, Callback onComplete);
  engine::Routine GiveGraffitiPixels(int pixels, Callback onComplete);
  void GiveWeapon(const std::string& weaponName);
  void GiveCar(const std::string& carName);
  void GiveAmmo(int amount);

  // The tiles now in the grid, in row order.
  std::vector<LevelItemUI*> tiles() const;
  // A list of reward ids from a stored value; anything that is not a list reads as an empty one.
  static std::vector<std::string> IdList(const engine::Json& value);

  static void Fields(engine::FieldTable<PlayerLevelManager>& t);

 private:
  data::PlayerData* Profile();
  void ToastMessage(const std::string& text, int sound);
  engine::Routine ForgetClaim(std::string rewardId, std::string uid);

  int claimsRunning_ = 0;
};

}  // namespace progression
