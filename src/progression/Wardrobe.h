#pragma once
#include <functional>
#include <string>
#include <vector>

#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Ui.h"
#include "progression/HsvSliders.h"

namespace progression {

// The wardrobe screen: a weapon and skin browser with one pick per category,
// HSV editors for the character's colour slots (kept in memory only), and
// cyclers over the owned heads and nickname colours, kept in local settings.
// Leaving saves the weapon data, then opens the scene the button names.
// Indices from stored data or the layout are checked: a bad one leaves its
// item blank, with a warning; only owned weapons and skins are picked.
class Wardrobe : public engine::Component {
 public:
  data::WeaponDataSO* WeaponDataSO = nullptr;
  engine::Ref<engine::Text> textType;
  engine::Ref<engine::Image> weaponImage, skinImage;
  engine::Ref<engine::GameObject> skinsGO, buyGO;
  int type = 0, weapon = 0, skin = 0;
  std::vector<engine::Ref<engine::Image>> pickWeapons;
  engine::Ref<engine::Text> TitleColorNameText;
  int currentItemColorChange = 0;
  engine::Ref<engine::Text> nickname;
  data::PlayerData* playerData = nullptr;
  engine::Ref<engine::Slider> HColor, SColor, VColor;
  engine::Ref<engine::Text> HcolorText, ScolorText, VcolorText;
  std::vector<engine::Ref<engine::Image>> btnColorImage;
  engine::Ref<engine::Image> Character;
  engine::Ref<engine::Image> Ssprite, Vsprite;
  engine::Ref<engine::Image> headSprite, headSpriteBtn;
  engine::Ref<engine::Image> imageBtnColor;
  std::vector<engine::Ref<engine::Image>> imageWeaponPicked;
  engine::SpritePtr nullSprite;
  int currentHead = 0, currentColorNick = 0;

  void Start() override;

  void WeaponType(int number);
  void Weapon(int number);
  void Skin(int number);
  void PickWeapon();
  void PickPanelColor(int currentItem);
  void OnHColorValueChanged(float value);
  void OnSColorValueChanged(float value);
  void OnVColorValueChanged(float value);
  void ChangeHead(int value);
  void ChangeColorNick(int value);
  void ExitAndSave(std::string sceneName);
  void LoadPlayerData();

  // The stored pick of a cycler, restored: the stored index itself when that
  // entry is owned, else the old replay of single forward steps, never more
  // of them than the list holds. 0 steps once with 0; a negative one does nothing.
  void LoadChanges(const std::string& key, const std::function<void(int)>& callback);

  // True once the start-up reloads have ended and the screen is filled.
  bool ready() const { return ready_; }
  const engine::RoutineHandle& lastSave() const { return lastSave_; }

  static void Fields(engine::FieldTable<Wardrobe>& t);

 private:
  engine::Routine InitializeWardrobe();
  engine::Routine LoadPlayerDataCour();
  engine::Routine LoadWeaponDataCour();
  void InitWardrobe();
  void OnColorValueChanged(HsvSliders::Part which, float value);
  HsvSliders Sliders();
  data::WeaponSO* BrowsedWeapon() const;
  // One step of a cycler over `count` entries; the new index, or -1 when nothing is owned.
  static int Cycle(int index, int value, int count, const std::function<bool(int)>& owned);
  // The list `key` restores, for LoadChanges: its length and ownership.
  int ListCount(const std::string& key) const;
  bool ListOwned(const std::string& key, int i) const;

  engine::RoutineHandle lastSave_;
  bool ready_ = false;
};

}  // namespace progression
