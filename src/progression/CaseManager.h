#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/CarDataSO.h"
#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "frontend/MenuProgression.h"
#include "platform/engine/Audio.h"
#include "platform/engine/AudioClip.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/Ui.h"
#include "progression/CaseItem.h"
#include "progression/CaseReward.h"
#include "progression/CaseRewardList.h"

namespace progression {

class PlayerLevelManager;

// The menu's loot cases: the skin-case grid (owned weapons with more than one
// skin) and the tuning-case grid (owned cars), and five kinds of opening.
// Every opening reloads the asset it changes, draws from what the player does
// not own yet, applies the prize, saves the asset whole, plays the roulette and
// names the prize in a toast; its callback hears true then, or false at the
// first failure.
//
// One opening runs at a time: two would reload and save the same asset (one
// prize overwriting the other) and share the roulette, so a start while one
// runs ends false at once. A save that fails puts the asset back as it was
// loaded, so no later whole save of another screen stores a prize that was
// never recorded.
class CaseManager : public engine::Component, public frontend::CaseGrids {
 public:
  using Callback = std::function<void(bool)>;

  engine::Ref<PlayerLevelManager> playerLevelManager;
  data::PlayerData* playerData = nullptr;
  data::CarDataSO* carData = nullptr;
  data::WeaponDataSO* weaponData = nullptr;
  engine::Ref<engine::GameObject> weaponGridLayoutGroup;
  engine::Ref<engine::GameObject> loadingWeaponPanel;
  engine::Ref<engine::GameObject> carGridLayoutGroup;
  engine::Ref<engine::GameObject> loadingCarPanel;
  engine::TemplateRef caseItemPref;
  engine::SpritePtr nullSprite;
  engine::Ref<engine::AudioSource> audioSource;
  // The roulette's widgets.
  engine::Ref<engine::Image> backCarImage;
  engine::Ref<engine::Image> caseItem;
  engine::Ref<engine::GameObject> openCasePanel;
  engine::Ref<engine::Text> ammoText;
  engine::Ref<engine::Image> caseImageAnim;
  engine::SpritePtr openedCaseSprite;
  engine::SpritePtr closedCaseSprite;
  engine::Ref<engine::GameObject> closeCaseBtn;
  engine::AudioClipPtr clickSound;

  static constexpr float kAnimationTime = 7.0f;
  static constexpr float kFirstInterval = 0.02f;
  static constexpr float kLastInterval = 0.2f;
  static constexpr float kStartScale = 1.0f;
  static constexpr float kEndScale = 1.5f;
  static constexpr const char* kCaseColorProperty = "_ColorB1";

  // ---- grids
  engine::Routine LoadDataAndGenerateWeaponCases() override;
  engine::Routine LoadDataAndGenerateCarTuningCases() override;

  // ---- openings
  engine::Routine OpenWeaponSkinCase(std::string weaponName, Callback onComplete);
  engine::Routine OpenCarTuningCase(std::string carName, Callback onCaseOpened);
  engine::Routine OpenWeaponCase(std::vector<int> selectedCategoryIndices, Callback onComplete);
  engine::Routine OpenCarCase(Callback onCaseOpened, std::vector<int> allowedCarIndices);
  engine::Routine OpenGraffitiCase(Callback onCaseOpened);
  // The skin case of a weapon: 60 ammo entries for each multiplier 1 to 5, then
  // 40 entries for each skin not owned. `where` names the weapon's place in the asset.
  static CaseRewardList GenerateRewards(const data::WeaponSO& weapon, const data::WeaponCategory& category,
                                        RewardHolder where = {});
  // The other cases' entries from an asset as loaded.
  // Tuning: one entry per tuning skin not owned, then 30 entries of 100 experience.
  static CaseRewardList TuningRewards(const data::CarSO& car, int carIndex, engine::SpritePtr xpSprite);
  // Weapon case: one entry per weapon not owned in the selected categories (a
  // category selected twice counts twice); a weapon without a picture is
  // passed over with a warning. `candidates` counts the weapons not owned.
  static CaseRewardList WeaponCaseRewards(const data::WeaponDataSO& weapons, const std::vector<int>& selected,
                                          int* candidates = nullptr);
  // Car case: one entry per car not owned among the allowed positions.
  static CaseRewardList CarCaseRewards(const data::CarDataSO& cars, const std::vector<int>& allowedCarIndices);
  // Graffiti case: one entry per graffiti not owned, the player's own painted slot 0 excluded.
  static CaseRewardList GraffitiCaseRewards(const data::PlayerData& profile);

  // ---- roulette and ad gate
  engine::Routine PlayCaseOpeningAnimation(CaseRewardList rewards, CaseReward resultReward,
                                           std::function<void()> onComplete);
  void ApplyRewardSettings(const CaseReward& reward);
  engine::Routine ShowRewardedAd(Callback onAdFinished);
  void DisableBackCarImage();

  // Whether an opening runs now.
  bool opening() const { return *busy_; }
  // Ticks of the roulette that runs or ran last.
  int rouletteTicks() const { return rouletteTicks_; }

  static void Fields(engine::FieldTable<CaseManager>& t);

 private:
  class Turn;
  Turn Begin(const char* kind);
  // Begin, then the signed-in test; an empty turn when the opening has ended already (its caller told).
  Turn Start(const char* kind, const Callback& onDone);
  engine::Routine AdGate(std::shared_ptr<bool> ok);
  void SkinTileTap(engine::Ref<CaseItem> tile, std::string weaponName);
  void TuningTileTap(engine::Ref<CaseItem> tile, std::string carName);
  engine::GameObject* NewTile(engine::GameObject& grid, const std::string& name);
  void ClearGrid(engine::GameObject* grid);
  void Toast(const std::string& text, int sound);

  std::shared_ptr<bool> busy_ = std::make_shared<bool>(false);
  int rouletteTicks_ = 0;
};

}  // namespace progression
