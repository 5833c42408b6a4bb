/*
 * Runs the customisation screen: browsing and picking weapons and skins, choosing a head and a
 * nickname colour, and editing the character's colours with sliders. Start loads the profile and
 * then the weapon data, and InitWardrobe fills the widgets only after both. The browsing methods
 * take a step, where 0 redraws the current entry, and share the cursor made of type, weapon and
 * skin; PickWeapon copies that cursor into the weapon data. Head and nickname choices go to the
 * preferences at once, while ExitAndSave stores the weapon data and then opens the next scene.
 */
#include "progression/Wardrobe.h"

#include <algorithm>
#include <cmath>

#include "data/CloudDataManager.h"
#include "data/CloudSave.h"
#include "data/ColorText.h"
#include "data/SafePrefs.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "progression/CustomisationSave.h"
#include "progression/HsvSliders.h"

namespace progression {

namespace {

// The two keys also act as selectors: ListCount, ListOwned and LoadChanges compare against them to
// decide which list and which index they work on.
constexpr const char* kHeadKey = "WardrobeHead";
constexpr const char* kNickKey = "WardrobeNick";
constexpr engine::Color kGrey{0.5f, 0.5f, 0.5f, 1};

// An overshoot lands on the opposite end and is not carried over as a remainder: with 5 entries, 5
// and 7 both give 0, and -1 gives 4. The count has to be positive, which callers check first.
int Wrap(int i, int count) {
  if (i > count - 1) return 0;
  if (i < 0) return count - 1;
  return i;
}

// Gives null for a missing weapon or an index outside its skins, so callers can assign the result
// directly and show no picture.
engine::SpritePtr SkinSprite(const data::WeaponSO* w, int s) {
  if (!w || s < 0 || size_t(s) >= w->skins.size()) return nullptr;
  return w->skins[size_t(s)].skinSprite;
}

}  // namespace

// The cursor and the current indices are exposed as fields, so they can start with values that do
// not fit the loaded lists; the browsing methods bring them into range.
void Wardrobe::Fields(engine::FieldTable<Wardrobe>& t) {
  t.field("WeaponDataSO", &Wardrobe::WeaponDataSO)
      .field("textType", &Wardrobe::textType)
      .field("weaponImage", &Wardrobe::weaponImage)
      .field("skinImage", &Wardrobe::skinImage)
      .field("skinsGO", &Wardrobe::skinsGO)
      .field("buyGO", &Wardrobe::buyGO)
      .field("type", &Wardrobe::type)
      .field("weapon", &Wardrobe::weapon)
      .field("skin", &Wardrobe::skin)
      .field("pickWeapons", &Wardrobe::pickWeapons)
      .field("TitleColorNameText", &Wardrobe::TitleColorNameText)
      .field("currentItemColorChange", &Wardrobe::currentItemColorChange)
      .field("nickname", &Wardrobe::nickname)
      .field("playerData", &Wardrobe::playerData)
      .field("HColor", &Wardrobe::HColor)
      .field("SColor", &Wardrobe::SColor)
      .field("VColor", &Wardrobe::VColor)
      .field("HcolorText", &Wardrobe::HcolorText)
      .field("ScolorText", &Wardrobe::ScolorText)
      .field("VcolorText", &Wardrobe::VcolorText)
      .field("btnColorImage", &Wardrobe::btnColorImage)
      .field("Character", &Wardrobe::Character)
      .field("Ssprite", &Wardrobe::Ssprite)
      .field("Vsprite", &Wardrobe::Vsprite)
      .field("headSprite", &Wardrobe::headSprite)
      .field("headSpriteBtn", &Wardrobe::headSpriteBtn)
      .field("imageBtnColor", &Wardrobe::imageBtnColor)
      .field("imageWeaponPicked", &Wardrobe::imageWeaponPicked)
      .field("nullSprite", &Wardrobe::nullSprite)
      .field("currentHead", &Wardrobe::currentHead)
      .field("currentColorNick", &Wardrobe::currentColorNick)
      .method("WeaponType", &Wardrobe::WeaponType)
      .method("Weapon", &Wardrobe::Weapon)
      .method("Skin", &Wardrobe::Skin)
      .method("PickWeapon", &Wardrobe::PickWeapon)
      .method("PickPanelColor", &Wardrobe::PickPanelColor)
      .method("OnHColorValueChanged", &Wardrobe::OnHColorValueChanged)
      .method("OnSColorValueChanged", &Wardrobe::OnSColorValueChanged)
      .method("OnVColorValueChanged", &Wardrobe::OnVColorValueChanged)
      .method("ChangeHead", &Wardrobe::ChangeHead)
      .method("ChangeColorNick", &Wardrobe::ChangeColorNick)
      .method("ExitAndSave", &Wardrobe::ExitAndSave)
      .method("LoadPlayerData", &Wardrobe::LoadPlayerData);
}

void Wardrobe::Start() {
  // Data assigned beforehand wins, and the shared instance is used only when none was set.
  if (!WeaponDataSO) WeaponDataSO = data::WeaponDataSO::instance();
  if (!playerData) playerData = data::PlayerData::instance();
  StartRoutine(InitializeWardrobe());
}

engine::Routine Wardrobe::InitializeWardrobe() {
  // The order matters: InitWardrobe checks purchases and picks in both sets of data, so it must
  // not run before both loads have ended. The ready flag comes last for the same reason.
  co_await LoadPlayerDataCour();
  co_await LoadWeaponDataCour();
  InitWardrobe();
  ready_ = true;
}

engine::Routine Wardrobe::LoadPlayerDataCour() {
  // Ends at once without data, so the initialisation that awaits this routine still goes on.
  if (!playerData) co_return;
  // Named first: temporaries inside a co_await's operands are not safe with every compiler.
  engine::Routine load = data::CloudSave::LoadDataCour(*playerData, CustomisationSave::Root(), CustomisationSave::User(), {});
  co_await std::move(load);
}

engine::Routine Wardrobe::LoadWeaponDataCour() {
  if (!WeaponDataSO) co_return;
  engine::Routine load = data::CloudSave::LoadDataCour(*WeaponDataSO, CustomisationSave::Root(), CustomisationSave::User(), {});
  // The outcome is not examined here; the screen is then built from whatever the weapon data holds
  // after the load.
  co_await std::move(load);
}

// Reloads the profile only and redraws nothing, so the widgets keep their content until a later
// call updates them.
void Wardrobe::LoadPlayerData() { StartRoutine(LoadPlayerDataCour()); }

void Wardrobe::InitWardrobe() {
  if (WeaponDataSO) {
    auto& w = *WeaponDataSO;
    for (size_t i = 0; i < imageWeaponPicked.size(); ++i) {
      auto* img = imageWeaponPicked[i].get();
      if (!img) continue;
      // A category beyond the stored picks gets -1, meaning that no weapon was picked there.
      const int picked = i < w.WeaponPickedIndices.size() ? w.WeaponPickedIndices[i] : -1;
      const data::WeaponSO* ws = w.GetWeapon(int(i), picked);
      if (!ws) engine::LogWarning("Wardrobe: в категории {0} нет выбранного оружия {1}.", i, picked);
      // A stored pick is shown only while its weapon is owned. The sprite list is checked
      // separately because its length may differ from that of the index list.
      const bool owned = ws && ws->isPurchased && i < w.WeaponPicked.size();
      img->sprite = owned ? w.WeaponPicked[i] : nullSprite;
    }
  }

  engine::Settings& prefs = client().prefs();
  const std::string prefix = prefs.GetString("Prefix");
  const std::string nick = prefs.GetString("NickName");
  // With the prefix "AB" and the name "Fox" the text is "[AB]Fox"; without a prefix there are no
  // brackets.
  SetTextOf(nickname, prefix.empty() ? nick : "[" + prefix + "]" + nick);

  // The stored choices are applied through the same methods the buttons use, so ownership is
  // checked again and the widgets, the profile and the preferences agree afterwards.
  LoadChanges(kHeadKey, [this](int v) { ChangeHead(v); });
  LoadChanges(kNickKey, [this](int v) { ChangeColorNick(v); });

  if (playerData) {
    for (size_t k = 0; k < btnColorImage.size(); ++k) {
      auto* btn = btnColorImage[k].get();
      if (!btn) continue;
      if (k >= playerData->charColors.size()) {
        engine::LogWarning("Wardrobe: у персонажа нет цвета {0}; кнопка без изменений.", k);
        continue;
      }
      data::ColorText::TryParse(playerData->charColors[k], btn->color);
    }
  }

  // Steps of 0 keep the category and draw the first view. WeaponType also moves on to the first
  // owned weapon, which the next two calls then redraw.
  WeaponType(0);
  Weapon(0);
  Skin(0);
}

// ---- cyclers --------------------------------------------------------------------

int Wardrobe::ListCount(const std::string& key) const {
  if (!playerData) return 0;
  // A key other than the head key selects the nickname colours.
  return key == kHeadKey ? int(playerData->heads.size()) : int(playerData->nicknameColors.size());
}

bool Wardrobe::ListOwned(const std::string& key, int i) const {
  // The range is tested before the lists are indexed, so a damaged stored index counts as not
  // owned.
  if (!playerData || i < 0 || i >= ListCount(key)) return false;
  return key == kHeadKey ? playerData->heads[size_t(i)].isPurchased : playerData->nicknameColors[size_t(i)].isPurchased;
}

void Wardrobe::LoadChanges(const std::string& key, const std::function<void(int)>& callback) {
  const int n = data::SafePrefs::GetInt(key, 0);
  // A negative stored value leaves the current selection and the widgets as they are.
  if (n < 0) return;
  if (n == 0) {
    callback(0);
    return;
  }
  const int count = ListCount(key);
  // The direct jump needs an entry that is in range and owned, because Cycle would skip past one
  // that is not and end somewhere else.
  if ((key == kHeadKey || key == kNickKey) && n < count && ListOwned(key, n)) {
    // One forward step from the entry before lands on the stored one.
    (key == kHeadKey ? currentHead : currentColorNick) = n - 1;
    callback(1);
    return;
  }
  // A value that cannot be jumped to is replayed as single steps, at most one per entry: 900 with
  // 6 heads makes 6 steps, so a damaged number cannot cause a long loop. With an empty list a
  // single call remains, which lets the callback report the problem.
  const int steps = count > 0 ? std::min(n, count) : std::min(n, 1);
  for (int i = 0; i < steps; ++i) callback(1);
}

// Returns the entry reached by the step, or the next owned one in the same direction, or -1 when
// none is owned. With 4 entries of which 0 and 3 are owned, a step of 1 from 0 passes 1 and 2 and
// returns 3.
int Wardrobe::Cycle(int index, int value, int count, const std::function<bool(int)>& owned) {
  if (count <= 0) return -1;
  // A step of 0 that meets an entry not owned looks forward.
  const int dir = value < 0 ? -1 : 1;
  // Only the first move uses the full step; the search after it goes one entry at a time, so it
  // cannot jump over an owned one.
  int i = Wrap(index + value, count);
  // Counting the visited entries ends the search after one full round, even when nothing is owned.
  for (int visited = 1; !owned(i) && visited < count; ++visited) i = Wrap(i + dir, count);
  // Tested again because the loop also ends when the round is complete without a match.
  return owned(i) ? i : -1;
}

void Wardrobe::ChangeHead(int value) {
  if (!playerData) return;
  auto& heads = playerData->heads;
  const int i = Cycle(currentHead, value, int(heads.size()),
                      [&](int k) { return k >= 0 && size_t(k) < heads.size() && heads[size_t(k)].isPurchased; });
  // Nothing has been written up to here, so a refused change leaves the index, the pictures and
  // the preferences as they were.
  if (i < 0) {
    engine::LogWarning("Wardrobe: нет купленных голов; выбор не изменён.");
    return;
  }
  currentHead = i;
  const engine::SpritePtr& sprite = heads[size_t(i)].headSprite;
  if (auto* img = headSprite.get()) img->sprite = sprite;
  if (auto* img = headSpriteBtn.get()) img->sprite = sprite;
  playerData->pickedHead = sprite;
  // LoadChanges reads this index back the next time the screen is set up.
  data::SafePrefs::SetInt(kHeadKey, i);
  playerData->pickedHeadIndex = i;
}

void Wardrobe::ChangeColorNick(int value) {
  if (!playerData) return;
  auto& colors = playerData->nicknameColors;
  const int i = Cycle(currentColorNick, value, int(colors.size()),
                      [&](int k) { return k >= 0 && size_t(k) < colors.size() && colors[size_t(k)].isPurchased; });
  if (i < 0) {
    engine::LogWarning("Wardrobe: нет купленных цветов ника; выбор не изменён.");
    return;
  }
  currentColorNick = i;
  const engine::Color c = colors[size_t(i)].nickNameColor;
  if (auto* t = nickname.get()) t->color = c;
  if (auto* img = imageBtnColor.get()) img->color = c;
  // The colour is kept in two forms: the index lets LoadChanges find the entry again, and the text
  // holds the colour itself for the profile and the preferences.
  playerData->pickedNicknameColor = data::ColorText::ToRGB(c);
  data::SafePrefs::SetInt(kNickKey, i);
  client().prefs().SetString("NicknameColor", playerData->pickedNicknameColor);
  client().prefs().Save();
}

// ---- weapons --------------------------------------------------------------------

data::WeaponSO* Wardrobe::BrowsedWeapon() const { return WeaponDataSO ? WeaponDataSO->GetWeapon(type, weapon) : nullptr; }

void Wardrobe::WeaponType(int number) {
  if (!WeaponDataSO || WeaponDataSO->WeaponsCategory.empty()) {
    engine::LogWarning("Wardrobe: в данных нет категорий оружия.");
    return;
  }
  const int count = int(WeaponDataSO->WeaponsCategory.size());
  type = Wrap(type + number, count);
  if (type < 0 || type >= count) type = 0;  // a damaged start value
  const data::WeaponCategory& cat = WeaponDataSO->WeaponsCategory[size_t(type)];
  SetTextOf(textType, cat.weaponCategory);
  // Reset because the index belonged to the previous category and may lie beyond the end of this
  // one.
  weapon = 0;
  // A category without a first weapon is shown as empty: the pictures are cleared and both panels
  // are hidden, so nothing of the previous category stays visible.
  if (cat.weapon.empty() || !cat.weapon[0]) {
    engine::LogWarning("Wardrobe: в категории {0} нет оружия.", cat.weaponCategory);
    if (auto* img = weaponImage.get()) img->sprite = nullptr;
    if (auto* img = skinImage.get()) img->sprite = nullptr;
    ShowObject(buyGO, false);
    ShowObject(skinsGO, false);
    return;
  }
  const engine::SpritePtr first = SkinSprite(cat.weapon[0], 0);
  if (auto* img = weaponImage.get()) img->sprite = first;
  if (auto* img = skinImage.get()) img->sprite = first;
  // Moves on to the first owned weapon. If only the third of three is owned, it takes two steps;
  // if none is, three steps lead back to the first, which is then shown as purchasable.
  for (size_t i = 0; i < cat.weapon.size(); ++i) {
    const data::WeaponSO* w = BrowsedWeapon();
    if (w && w->isPurchased) break;
    Weapon(1);
  }
  // Needed when the first weapon is already owned: the loop then ended without a call, and the
  // tint and the panels would still show the previous category.
  Weapon(0);
  skin = 0;
  Skin(0);
}

void Wardrobe::Weapon(int number) {
  const data::WeaponCategory* cat = WeaponDataSO ? WeaponDataSO->GetCategory(type) : nullptr;
  if (!cat || cat->weapon.empty()) return;
  weapon = Wrap(weapon + number, int(cat->weapon.size()));
  const data::WeaponSO* w = BrowsedWeapon();
  if (!w) {
    engine::LogWarning("Wardrobe: оружие {0} категории {1} отсутствует.", weapon, type);
    return;
  }
  const engine::SpritePtr first = SkinSprite(w, 0);
  if (!first) engine::LogWarning("Wardrobe: у оружия {0} нет скинов.", w->weaponName);
  if (auto* img = weaponImage.get()) img->sprite = first;
  if (auto* img = skinImage.get()) img->sprite = first;
  // The old skin index belonged to another weapon, which may have had more skins than this one.
  skin = 0;
  Skin(0);
  if (auto* img = weaponImage.get()) img->color = w->isPurchased ? engine::Color::White() : kGrey;
  // Exactly one of the two panels is visible: buying for a weapon that is not owned, skins for one
  // that is.
  ShowObject(buyGO, !w->isPurchased);
  ShowObject(skinsGO, w->isPurchased);
}

void Wardrobe::Skin(int number) {
  const data::WeaponSO* w = BrowsedWeapon();
  if (!w || w->skins.empty()) return;
  const int count = int(w->skins.size());
  // The index may come from outside or from another weapon, so it is brought into range before
  // stepping.
  if (skin < 0 || skin >= count) skin = 0;
  // Stops at the first owned skin. With 4 skins of which 0 and 3 are owned, a step of 1 from 0
  // ends at 3; with none owned it comes full circle to the start. A step of 0 stays on the same
  // skin, owned or not.
  for (int i = 0; i < count; ++i) {
    skin = Wrap(skin + number, count);
    if (w->skins[size_t(skin)].isPurchased) break;
  }
  const data::SkinWeapon& s = w->skins[size_t(skin)];
  if (auto* img = skinImage.get()) {
    img->sprite = s.skinSprite;
    if (s.isPurchased) img->color = engine::Color::White();
  }
}

void Wardrobe::PickWeapon() {
  if (!WeaponDataSO) return;
  data::WeaponSO* w = BrowsedWeapon();
  // Browsing also shows weapons and skins that are not owned, so ownership of both is checked
  // before anything is written.
  if (!w || !w->isPurchased || skin < 0 || size_t(skin) >= w->skins.size() || !w->skins[size_t(skin)].isPurchased) {
    engine::LogWarning("Wardrobe: оружие {0} со скином {1} не куплено; выбор отклонён.", w ? w->weaponName : "?", skin);
    return;
  }
  auto& d = *WeaponDataSO;
  const size_t t = size_t(type);
  const engine::SpritePtr& sprite = w->skins[size_t(skin)].skinSprite;
  if (auto* img = WidgetAt(pickWeapons, t)) img->sprite = sprite;
  // The stored lists can be shorter than the category list. Picking in category 3 grows them to 4
  // entries, and the skipped categories get an empty sprite and index 0.
  if (d.WeaponPicked.size() <= t) d.WeaponPicked.resize(t + 1);
  if (d.WeaponPickedIndices.size() <= t) d.WeaponPickedIndices.resize(t + 1, 0);
  d.WeaponPicked[t] = sprite;
  d.WeaponPickedIndices[t] = weapon;
  // The skin is remembered on the weapon itself and not per category. All of this changes memory
  // only, until ExitAndSave stores it.
  w->WeaponSkinPickedIndices = skin;
}

// ---- character colours ------------------------------------------------------------

HsvSliders Wardrobe::Sliders() {
  // Bundles pointers to this object's own widget fields, so a bundle must not outlive the
  // Wardrobe. A fresh one is made for each use and therefore sees the current references.
  return {&HColor, &SColor, &VColor, &HcolorText, &ScolorText, &VcolorText, &Ssprite, &Vsprite};
}

void Wardrobe::PickPanelColor(int currentItem) {
  if (!playerData || currentItem < 0 || size_t(currentItem) >= playerData->charColors.size()) {
    engine::LogWarning("Wardrobe: у персонажа нет цвета {0}.", currentItem);
    return;
  }
  // Set before the sliders are moved, because the slider handlers write to the entry this index
  // names.
  currentItemColorChange = currentItem;
  // Titles count from 1, so entry 0 is shown as "Color 1".
  SetTextOf(TitleColorNameText, "Color " + std::to_string(currentItem + 1));
  engine::Color c;
  if (!data::ColorText::TryParse(playerData->charColors[size_t(currentItem)], c)) {
    engine::LogWarning("Wardrobe: цвет '{0}' не распознан; ползунки без изменений.",
                       playerData->charColors[size_t(currentItem)]);
    return;
  }
  Sliders().ShowColor(c);
}

// The three handlers differ only in the colour part they name; the shared method does the work.
void Wardrobe::OnHColorValueChanged(float value) { OnColorValueChanged(HsvSliders::Part::H, value); }
void Wardrobe::OnSColorValueChanged(float value) { OnColorValueChanged(HsvSliders::Part::S, value); }
void Wardrobe::OnVColorValueChanged(float value) { OnColorValueChanged(HsvSliders::Part::V, value); }

void Wardrobe::OnColorValueChanged(HsvSliders::Part which, float value) {
  const int k = currentItemColorChange;
  if (!playerData || k < 0 || size_t(k) >= playerData->charColors.size()) return;
  // A reference into the profile, so the assignment at the end of the method replaces the stored
  // text itself.
  std::string& text = playerData->charColors[size_t(k)];
  engine::Color stored;
  // The edit starts from the stored colour, so a text that cannot be read is left alone instead of
  // being overwritten with a colour built from a single slider.
  if (!data::ColorText::TryParse(text, stored)) {
    engine::LogWarning("Wardrobe: цвет '{0}' не распознан; цвет без изменений.", text);
    return;
  }
  const engine::Color c = Sliders().Edit(stored, which, value);
  if (auto* btn = WidgetAt(btnColorImage, size_t(k))) btn->color = c;
  if (auto* img = Character.get(); img && img->material) img->material->SetColor(data::ColorText::MaterialProperty(k), c);
  text = data::ColorText::ToRGB(c);
}

// ---- leaving --------------------------------------------------------------------

void Wardrobe::ExitAndSave(std::string sceneName) {
  // Opens the scene whether or not the save worked, so a failed save does not keep the player on
  // this screen. It owns a copy of the name and reaches the scene through the current client,
  // because it may run long after this method has returned.
  auto open = [sceneName](bool ok) {
    if (ok) engine::LogMessage("Данные оружия успешно сохранены при выходе.");
    else engine::LogError("Ошибка при сохранении данных оружия при выходе.");
    if (!engine::Client::current().scene().LoadScene(sceneName))
      engine::LogError("Wardrobe: сцена '{0}' не найдена.", sceneName);
  };
  // With no weapon data there is nothing to wait for, so the scene opens at once and the failure
  // is logged.
  if (!WeaponDataSO) {
    open(false);
    return;
  }
  data::WeaponDataSO* weapons = WeaponDataSO;
  // The scene change is handed to the save as its completion callback, so leaving does not begin
  // before the save has reported its outcome. The lambda captures by value because the locals of
  // this method are gone by the time the save finishes.
  lastSave_ = CustomisationSave::Start(*this, [weapons, open] {
    return data::CloudSave::SaveDataCour(*weapons, CustomisationSave::Root(), CustomisationSave::User(), open);
  });
}

}  // namespace progression
