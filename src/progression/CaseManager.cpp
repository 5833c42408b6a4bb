/*
 * Fills the menu's case grids and runs case openings, each as a routine on the engine's frames. An
 * opening takes the single busy flag, reloads the cloud asset it may change, lists the rewards
 * still to be won, draws one, marks it in the asset and saves the asset whole. Only after a
 * successful save does the roulette play, so what it shows is already decided and stored. Opening
 * a tile's skin or tuning case also demands a rewarded ad before the reload. Each exit that an
 * opening itself takes gives up the flag before it calls the caller's callback with the result.
 */
#include "progression/CaseManager.h"

#include <algorithm>
#include <cstdint>

#include "data/CloudDataManager.h"
#include "data/CloudSave.h"
#include "data/NotificationManager.h"
#include "frontend/AdsManager.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/engine/Material.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Texture2D.h"
#include "platform/engine/Transform.h"
#include "progression/PlayerLevelManager.h"

namespace progression {

// Every awaited request or routine is made first and awaited by name: our
// compiler destroys the temporaries of a co_await expression twice.

namespace {

// Panels and buttons are optional: a reference that is unset or whose object is gone is passed
// over, so callers need no check of their own.
void Show(const engine::Ref<engine::GameObject>& go, bool on) {
  if (go) go->SetActive(on);
}

// Empty both when nobody is signed in and when there is no cloud manager; Start refuses an opening
// in either case.
std::optional<backend::User> CurrentUser() {
  auto* cloud = data::CloudDataManager::instance();
  return cloud ? cloud->user : std::nullopt;
}

// Without a cloud manager this is a default-constructed reference, so callers get a value to pass
// on in any case.
backend::DatabaseReference Root() {
  auto* cloud = data::CloudDataManager::instance();
  return cloud ? cloud->DBreference : backend::DatabaseReference();
}

// Reward holders use -1 for "no index", and the sign test refuses it before the cast to size_t.
// With three elements, 0 to 2 pass while -1 and 3 fail.
template <class T>
bool Within(int i, const std::vector<T>& v) {
  return i >= 0 && size_t(i) < v.size();
}

// A reload or whole save of one asset for the signed-in account; `ok` tells how it went.
template <class Asset>
engine::Routine Reload(Asset* asset, std::shared_ptr<bool> ok) {
  *ok = false;
  // The flag was cleared above, so a missing asset reads as a failed load and the caller needs
  // only one test.
  if (!asset) co_return;
  // The result travels through a shared flag because a routine cannot return it; the callback
  // holds its own share, so the flag outlives whichever side ends first.
  auto load = data::CloudSave::LoadDataCour(*asset, Root(), CurrentUser(), [ok](bool r) { *ok = r; });
  co_await std::move(load);
}

// Works like Reload in the other direction: the shared flag starts false and turns true only when
// the cloud save reports success.
template <class Asset>
engine::Routine Save(Asset* asset, std::shared_ptr<bool> ok) {
  *ok = false;
  if (!asset) co_return;
  auto save = data::CloudSave::SaveDataCour(*asset, Root(), CurrentUser(), [ok](bool r) { *ok = r; });
  co_await std::move(save);
}

// Marks the prize owned and saves the asset whole; a failed save takes the mark back and logs `error`.
template <class Asset>
engine::Routine SaveOwned(Asset* asset, bool* owned, const char* error, std::shared_ptr<bool> ok) {
  *owned = true;
  // The mark must be set before this point because the asset is written as it stands. The pointer
  // has to lead into that same asset and stay valid until the save ends, since a failure writes
  // through it again.
  auto save = Save(asset, ok);
  co_await std::move(save);
  // On success the mark stays, and the caller goes on to the roulette.
  if (*ok) co_return;
  *owned = false;
  engine::LogError(error);
}

}  // namespace

// The one opening that runs: held by its routine, ended when it finishes or dies.
class CaseManager::Turn {
 public:
  // An empty turn stands for a refused opening. It holds no flag, so destroying it cannot end the
  // opening that is running.
  Turn() = default;
  explicit Turn(std::shared_ptr<bool> busy) : busy_(std::move(busy)) {}
  // Moving a shared pointer leaves the source empty, so the moved-from turn's destructor does not
  // clear the flag that the new holder now answers for.
  Turn(Turn&&) noexcept = default;
  Turn& operator=(Turn&&) noexcept = default;
  // Covers a routine destroyed while it waits at a co_await: its frame destroys the turn, and the
  // next opening is not blocked forever.
  ~Turn() { End(); }
  explicit operator bool() const { return bool(busy_); }
  // May be called more than once. Dropping the pointer after the first call matters: a later
  // destructor would otherwise clear a flag that another opening has set in the meantime.
  void End() {
    if (busy_) *busy_ = false;
    busy_.reset();
  }
  // The opening is over before its caller hears of it, so the caller may start the next.
  void Finish(const Callback& cb, bool ok) {
    End();
    if (cb) cb(ok);
  }

 private:
  // A share of the manager's flag, so clearing it stays valid even if the manager is destroyed
  // before the routine's frame.
  std::shared_ptr<bool> busy_;
};

// Tests and takes the flag in one step with no wait between, so two routines on the same thread
// cannot both get it. `kind` serves only the log line of a refusal.
CaseManager::Turn CaseManager::Begin(const char* kind) {
  if (*busy_) {
    engine::LogError("Кейс уже открывается. Открытие кейса ({0}) отменено.", kind);
    return Turn();
  }
  *busy_ = true;
  return Turn(busy_);
}

// The common entry of the five openings. On refusal it has already told the callback false and
// returns an empty turn, so the opening must simply leave without calling the callback again.
CaseManager::Turn CaseManager::Start(const char* kind, const Callback& onDone) {
  Turn turn = Begin(kind);
  if (!turn) {
    if (onDone) onDone(false);
    return turn;
  }
  if (!CurrentUser()) {
    engine::LogError("Пользователь не авторизован! Невозможно открыть кейс.");
    // Finishing empties the turn, so the return below hands back one that tests false, just like a
    // refusal by Begin.
    turn.Finish(onDone, false);
  }
  return turn;
}

// Does not clear `ok` itself: the caller passes a flag that is already false and tests it after
// the wait.
engine::Routine CaseManager::AdGate(std::shared_ptr<bool> ok) {
  auto ad = ShowRewardedAd([ok](bool r) { *ok = r; });
  co_await std::move(ad);
  if (!*ok) engine::LogWarning("Реклама не была успешно просмотрена. Прерывание открытия кейса.");
}

// Without a notification service the text still reaches the log, so a prize message is not lost
// without a trace.
void CaseManager::Toast(const std::string& text, int sound) {
  if (auto* n = data::NotificationManager::Instance()) n->ShowNotification(text, 5.0f, sound);
  else engine::LogWarning("Нет сервиса уведомлений для сообщения: {0}", text);
}

// ---- grids --------------------------------------------------------------------------

void CaseManager::ClearGrid(engine::GameObject* grid) {
  if (!grid) return;
  // The loop runs over its own copy of the list, so destroying a child cannot disturb the
  // iteration.
  std::vector<engine::Transform*> children = grid->transform().children();
  for (engine::Transform* c : children)
    if (c) scene().Destroy(&c->gameObject());
}

// Returns null on failure, and the grid builders then skip that one item. A tile that is returned
// is known to carry a CaseItem, which is why they use the component without a check.
engine::GameObject* CaseManager::NewTile(engine::GameObject& grid, const std::string& name) {
  if (caseItemPref.empty()) {
    engine::LogError("CaseManager: no case tile template is set");
    return nullptr;
  }
  engine::GameObject* go = scene().Instantiate(caseItemPref.name, &grid.transform());
  if (!go) return nullptr;  // the scene has logged why
  go->SetName(name);
  if (!go->GetComponent<CaseItem>()) {
    engine::LogError("CaseManager: the tile template '{0}' has no CaseItem", caseItemPref.name);
    scene().Destroy(go);
    return nullptr;
  }
  return go;
}

// A failed load is only logged, and the grid is then built from what the asset holds in memory.
// The old tiles go after the wait, so they stay in place while the load runs.
engine::Routine CaseManager::LoadDataAndGenerateWeaponCases() {
  engine::LogMessage("Генерация кейсов для оружия...");
  if (!weaponData) weaponData = data::WeaponDataSO::instance();
  if (weaponData) {
    auto load = data::CloudSave::LoadDataCour(*weaponData, Root(), CurrentUser(), [](bool ok) {
      if (!ok) engine::LogError("Ошибка загрузки данных оружия.");
    });
    co_await std::move(load);
  }
  engine::GameObject* grid = weaponGridLayoutGroup.get();
  ClearGrid(grid);
  if (grid && weaponData) {
    for (auto& category : weaponData->WeaponsCategory) {
      for (data::WeaponSO* weapon : category.weapon) {
        // The case offers skins beyond the first, whose picture the tile shows, so a weapon with a
        // single skin gets no tile. Weapons not yet owned are left out too.
        if (!weapon || !weapon->isPurchased || weapon->skins.size() < 2) continue;
        engine::GameObject* go = NewTile(*grid, "SkinCase:" + weapon->weaponName);
        if (!go) continue;
        CaseItem* tile = go->GetComponent<CaseItem>();
        engine::Ref<CaseItem> ref(tile);
        // The tap carries the weapon's name rather than its pointer, because the opening reloads
        // the asset and then looks the weapon up again.
        std::string name = weapon->weaponName;
        tile->Setup("", "Кейс скинов для " + name, weapon->skins[0].skinSprite,
                    [this, ref, name] { SkinTileTap(ref, name); });
      }
    }
  }
  engine::LogMessage("Генерация кейсов для оружия завершена.");
}

// The counterpart for cars. Each owned car gets a tile, whatever tuning is left to win, because
// its case also holds an experience reward and so cannot be empty.
engine::Routine CaseManager::LoadDataAndGenerateCarTuningCases() {
  engine::LogMessage("Генерация кейсов для тюнинга машин...");
  if (!carData) carData = data::CarDataSO::instance();
  if (carData) {
    auto load = data::CloudSave::LoadDataCour(*carData, Root(), CurrentUser(), [](bool ok) {
      if (!ok) engine::LogError("Ошибка загрузки данных машин.");
    });
    co_await std::move(load);
  }
  engine::GameObject* grid = carGridLayoutGroup.get();
  ClearGrid(grid);
  if (grid && carData) {
    for (data::CarSO* car : carData->Cars) {
      if (!car || !car->isPurchased) continue;
      engine::GameObject* go = NewTile(*grid, "TuningCase:" + car->carName);
      if (!go) continue;
      CaseItem* tile = go->GetComponent<CaseItem>();
      engine::Ref<CaseItem> ref(tile);
      std::string name = car->carName;
      tile->Setup("", "Кейс тюнинга для " + name, car->carSprite, [this, ref, name] { TuningTileTap(ref, name); });
    }
  }
  engine::LogMessage("Генерация кейсов для тюнинга машин завершена.");
}

// Blocks the tile's button for as long as its opening runs. The opening calls back on each of its
// exits, refusals included, and that call gives the button back.
void CaseManager::SkinTileTap(engine::Ref<CaseItem> tile, std::string weaponName) {
  if (!tile) return;
  if (tile->openButton) tile->openButton->interactable = false;
  Show(loadingWeaponPanel, true);
  Show(tile->loadingObj, true);
  StartRoutine(OpenWeaponSkinCase(weaponName, [this, tile, weaponName](bool ok) {
    // A tap refused while another case opens leaves that opening's panel alone.
    if (!opening()) Show(loadingWeaponPanel, false);
    // The tile is tested again because the grid may have been rebuilt, and the tile destroyed,
    // while the opening was running.
    if (tile) Show(tile->loadingObj, false);
    if (ok) engine::LogMessage("Кейс для " + weaponName + " успешно открыт.");
    else engine::LogError("Ошибка при открытии кейса для " + weaponName + ".");
    if (tile && tile->openButton) tile->openButton->interactable = true;
  }));
}

// The same course as SkinTileTap, with the car panel and the tuning case.
void CaseManager::TuningTileTap(engine::Ref<CaseItem> tile, std::string carName) {
  if (!tile) return;
  if (tile->openButton) tile->openButton->interactable = false;
  Show(loadingCarPanel, true);
  Show(tile->loadingObj, true);
  StartRoutine(OpenCarTuningCase(carName, [this, tile, carName](bool ok) {
    if (!opening()) Show(loadingCarPanel, false);
    if (tile) Show(tile->loadingObj, false);
    if (ok) engine::LogMessage("Кейс для тюнинга " + carName + " успешно открыт.");
    else engine::LogError("Ошибка при открытии кейса для тюнинга " + carName + ".");
    if (tile && tile->openButton) tile->openButton->interactable = true;
  }));
}

// ---- entries ------------------------------------------------------------------------

CaseRewardList CaseManager::GenerateRewards(const data::WeaponSO& weapon, const data::WeaponCategory& category,
                                            RewardHolder where) {
  // Five ammo entries come first, with multipliers 1 to 5, then one entry for each skin not owned.
  // With three skins of which one is owned, the list has 5 + 2 = 7 entries.
  CaseRewardList list;
  for (int m : {1, 2, 3, 4, 5}) list.Add(CaseReward(RewardType::Ammo, category.bulletSprite, m), 60, where);
  for (size_t k = 0; k < weapon.skins.size(); ++k) {
    if (weapon.skins[k].isPurchased) continue;
    // Each skin entry records its own index, which the opening later uses to mark exactly that
    // skin. Ammo entries keep the holder they were given.
    RewardHolder h = where;
    h.skin = int(k);
    list.Add(CaseReward(RewardType::Skin, weapon.skins[k].skinSprite), 40, h);
  }
  return list;
}

CaseRewardList CaseManager::TuningRewards(const data::CarSO& car, int carIndex, engine::SpritePtr xpSprite) {
  CaseRewardList rewards;
  for (size_t j = 0; j < car.tunings.size(); ++j)
    for (size_t m = 0; m < car.tunings[j].skins.size(); ++m)
      if (!car.tunings[j].skins[m].isPurchased)
        rewards.Add(CaseReward(RewardType::Tuning, car.tunings[j].skins[m].skinSprite, car.carName), 1,
                    RewardHolder{-1, carIndex, int(j), int(m)});
  // Added without a condition, so the list is never empty: once every tuning skin is owned,
  // experience is the only thing left to draw.
  rewards.Add(CaseReward(RewardType::XP, std::move(xpSprite), 1, 100, ""), 30, RewardHolder{-1, carIndex, -1, -1});
  return rewards;
}

// `candidates` counts the weapons not owned, including those dropped for lack of a picture. With
// two such weapons and one picture it is 2 while the list has one entry, so the caller can tell
// "all bought" from "nothing to show". A category selected twice is counted and listed twice.
CaseRewardList CaseManager::WeaponCaseRewards(const data::WeaponDataSO& weapons, const std::vector<int>& selected,
                                              int* candidates) {
  CaseRewardList rewards;
  int count = 0;
  for (int c : selected) {
    if (!Within(c, weapons.WeaponsCategory)) continue;
    const data::WeaponCategory& category = weapons.WeaponsCategory[size_t(c)];
    for (size_t j = 0; j < category.weapon.size(); ++j) {
      const data::WeaponSO* weapon = category.weapon[j];
      if (!weapon || weapon->isPurchased) continue;
      ++count;
      if (weapon->skins.empty() || !weapon->skins[0].skinSprite) {
        engine::LogWarning("У оружия " + weapon->weaponName + " отсутствует спрайт для отображения.");
        continue;
      }
      // The weapon's own category gives the colour; the digit its name begins with is only checked.
      const std::string& n = weapon->weaponName;
      // Category 3 expects a name that begins with '3'. From 10 on no single digit can match, so
      // those warn at once, and the character sum is reached only for 0 to 9.
      if (c > 9 || n.empty() || n[0] != char('0' + c))
        engine::LogWarning("Имя оружия '{0}' не начинается с номера его категории {1}; цвет берётся из его категории.",
                           n, c);
      rewards.Add(CaseReward(RewardType::Skin, weapon->skins[0].skinSprite, n, category.colorCategory), 1,
                  RewardHolder{c, int(j), -1, 0});
    }
  }
  if (candidates) *candidates = count;
  return rewards;
}

// Indices count the empty places in the car list too, so the stored one can be passed straight to
// GetCar. An empty list of allowed indices gives no rewards.
CaseRewardList CaseManager::CarCaseRewards(const data::CarDataSO& cars, const std::vector<int>& allowedCarIndices) {
  CaseRewardList rewards;
  for (size_t i = 0; i < cars.Cars.size(); ++i) {
    const data::CarSO* car = cars.Cars[i];
    if (!car || car->isPurchased) continue;
    if (std::find(allowedCarIndices.begin(), allowedCarIndices.end(), int(i)) == allowedCarIndices.end()) continue;
    engine::Color color = car->colorCar.empty() ? engine::Color::White() : car->colorCar[0].color;
    rewards.Add(CaseReward(RewardType::Car, car->carSprite, car->carName, color), 1, RewardHolder{-1, int(i), -1, -1});
  }
  return rewards;
}

CaseRewardList CaseManager::GraffitiCaseRewards(const data::PlayerData& profile) {
  CaseRewardList rewards;
  // Starts at 1, so the first graffiti is never offered as a prize, owned or not.
  for (size_t k = 1; k < profile.graffiti.size(); ++k) {
    const data::Graffiti& g = profile.graffiti[k];
    if (g.isPurchased) continue;
    // The profile holds textures while the roulette needs sprites, so one is made over the whole
    // texture: 256 by 128 pixels gives the rectangle 0, 0, 256, 128. Without a texture the entry
    // is still offered, only with no picture.
    engine::SpritePtr sprite;
    if (g.GraffitiSprite)
      sprite = engine::Sprite::Create(
          g.GraffitiSprite, engine::Rect{0, 0, float(g.GraffitiSprite->width()), float(g.GraffitiSprite->height())},
          {0.5f, 0.5f}, 100.0f, g.nameGraffiti);
    rewards.Add(CaseReward(RewardType::Graffiti, sprite, g.nameGraffiti), 1, RewardHolder{-1, int(k), -1, -1});
  }
  return rewards;
}

// ---- openings -----------------------------------------------------------------------

engine::Routine CaseManager::OpenWeaponSkinCase(std::string weaponName, Callback onComplete) {
  Turn turn = Start("скины", onComplete);
  if (!turn) co_return;
  auto adOk = std::make_shared<bool>(false);
  auto ad = AdGate(adOk);
  co_await std::move(ad);
  if (!*adOk) {
    turn.Finish(onComplete, false);
    co_return;
  }
  if (!weaponData) weaponData = data::WeaponDataSO::instance();
  auto loaded = std::make_shared<bool>(false);
  auto load = Reload(weaponData, loaded);
  co_await std::move(load);
  if (!*loaded) {
    engine::LogError("Ошибка при загрузке данных оружия.");
    turn.Finish(onComplete, false);
    co_return;
  }
  // Both indices are set together at the first weapon with this name. The inner break and the
  // outer test on `c` stop the search there, so a later duplicate is not considered.
  int c = -1, w = -1;
  for (size_t i = 0; i < weaponData->WeaponsCategory.size() && c < 0; ++i) {
    auto& list = weaponData->WeaponsCategory[i].weapon;
    for (size_t j = 0; j < list.size(); ++j)
      if (list[j] && list[j]->weaponName == weaponName) {
        c = int(i);
        w = int(j);
        break;
      }
  }
  if (c < 0) {
    engine::LogError("Оружие с именем " + weaponName + " не найдено.");
    turn.Finish(onComplete, false);
    co_return;
  }
  data::WeaponCategory& category = weaponData->WeaponsCategory[size_t(c)];
  data::WeaponSO* weapon = category.weapon[size_t(w)];
  CaseRewardList rewards = GenerateRewards(*weapon, category, RewardHolder{c, w, -1, -1});
  // The five ammo entries are always present, so a size of exactly five means no skin is left to
  // win.
  if (rewards.entries().size() == 5)
    engine::LogMessage("Все скины для оружия куплены, награды будут содержать только патроны.");
  const CaseRewardList::Entry prize = rewards.Draw(client().rng());

  // Applied to the entry's own holder; the undo puts back what the load gave.
  std::function<void()> undo;
  const char* saveError = "Ошибка при сохранении данных оружия.";
  if (prize.reward.Type == RewardType::Ammo) {
    int before = category.storedAmmo;
    // The product is formed in 64 bits and then held to the int range: 30 rounds at multiplier 4
    // give 120, while a product too large for an int becomes the largest int instead of
    // overflowing.
    int added = int(std::clamp<int64_t>(int64_t(weapon->weaponSettings.takeAmmoCount) * prize.reward.Multiplier,
                                        INT32_MIN, INT32_MAX));
    category.storedAmmo = data::CloudSave::SafeAdd(before, added);
    undo = [&category, before] { category.storedAmmo = before; };
    engine::LogMessage("Выпали патроны: x{0}. Всего добавлено: {1}.", prize.reward.Multiplier, added);
    saveError = "Ошибка при сохранении данных патрон.";
  } else if (Within(prize.holder.skin, weapon->skins)) {
    data::SkinWeapon& skin = weapon->skins[size_t(prize.holder.skin)];
    skin.isPurchased = true;
    undo = [&skin] { skin.isPurchased = false; };
    engine::LogMessage("Выпал скин: " + prize.reward.Name + ".");
  } else {
    // Reached before anything was changed, so there is nothing to undo or save.
    engine::LogError("Выпавший скин не найден у оружия " + weaponName + ". Кейс не открыт.");
    turn.Finish(onComplete, false);
    co_return;
  }
  auto saved = std::make_shared<bool>(false);
  auto save = Save(weaponData, saved);
  co_await std::move(save);
  if (!*saved) {
    undo();
    engine::LogError(saveError);
    turn.Finish(onComplete, false);
    co_return;
  }
  // The prize is stored by now, so cutting the roulette short loses only the show. The message
  // waits for the last step so as not to give the result away.
  auto anim = PlayCaseOpeningAnimation(rewards, prize.reward, [this, name = prize.reward.Name] {
    Toast("Поздравляем! Вы получили: " + name, 0);
  });
  co_await std::move(anim);
  turn.Finish(onComplete, true);
}

// Follows the skin opening, with two differences: the car's backdrop has to be hidden again on
// failure, and the prize may be experience, which the level screen awards instead of the car
// asset.
engine::Routine CaseManager::OpenCarTuningCase(std::string carName, Callback onCaseOpened) {
  Turn turn = Start("тюнинг", onCaseOpened);
  if (!turn) co_return;
  auto adOk = std::make_shared<bool>(false);
  auto ad = AdGate(adOk);
  co_await std::move(ad);
  if (!*adOk) {
    turn.Finish(onCaseOpened, false);
    co_return;
  }
  if (backCarImage) backCarImage->gameObject().SetActive(true);
  // Used for each failure after the backdrop is switched on. It holds references to the routine's
  // own variables, which is valid because it lives in the same frame.
  auto fail = [this, &turn, &onCaseOpened] {
    DisableBackCarImage();
    turn.Finish(onCaseOpened, false);
  };
  if (!carData) carData = data::CarDataSO::instance();
  auto loaded = std::make_shared<bool>(false);
  auto load = Reload(carData, loaded);
  co_await std::move(load);
  if (!*loaded) {
    engine::LogError("Ошибка загрузки данных машин.");
    fail();
    co_return;
  }
  int index = -1;
  for (size_t i = 0; i < carData->Cars.size(); ++i)
    if (carData->Cars[i] && carData->Cars[i]->carName == carName) {
      index = int(i);
      break;
    }
  if (index < 0) {
    engine::LogError("Машина с именем " + carName + " не найдена.");
    fail();
    co_return;
  }
  data::CarSO* car = carData->Cars[size_t(index)];
  if (backCarImage) {
    // Invisible until the roulette's first tick gives it a colour.
    backCarImage->sprite = car->carSprite;
    backCarImage->color = engine::Color{1, 1, 1, 0};
  }
  CaseRewardList rewards = TuningRewards(*car, index, nullSprite);
  const CaseRewardList::Entry prize = rewards.Draw(client().rng());

  std::function<void()> undo = [] {};
  if (prize.reward.Type == RewardType::Tuning) {
    const RewardHolder& h = prize.holder;
    // The slot is checked first, since the second test already indexes with it.
    if (!Within(h.slot, car->tunings) || !Within(h.skin, car->tunings[size_t(h.slot)].skins)) {
      engine::LogError("Выпавший тюнинг не найден у машины " + carName + ". Кейс не открыт.");
      fail();
      co_return;
    }
    data::SkinTuning& skin = car->tunings[size_t(h.slot)].skins[size_t(h.skin)];
    skin.isPurchased = true;
    undo = [&skin] { skin.isPurchased = false; };
  } else {
    engine::LogMessage("Выпала награда: +{0} XP", prize.reward.XPAmount);
    PlayerLevelManager* levels = playerLevelManager.get();
    // Stays false both when the server refuses and when there is no level screen, so the two cases
    // share the failure exit below. That exit comes before the save and the roulette.
    auto awarded = std::make_shared<bool>(false);
    if (levels) {
      auto award = levels->AddXPOnServer(prize.reward.XPAmount, false, [awarded](bool r) { *awarded = r; });
      co_await std::move(award);
    } else {
      engine::LogError("CaseManager: no level screen to award the experience");
    }
    if (!*awarded) {
      engine::LogError("Опыт не начислен. Кейс не открыт.");
      fail();
      co_return;
    }
  }
  auto saved = std::make_shared<bool>(false);
  auto save = Save(carData, saved);
  co_await std::move(save);
  if (!*saved) {
    undo();
    engine::LogError("Ошибка при сохранении данных машины.");
    fail();
    co_return;
  }
  auto anim = PlayCaseOpeningAnimation(rewards, prize.reward, [this, carName, reward = prize.reward] {
    engine::LogMessage("Вам выпал тюнинг для машины " + carName + ".");
    if (reward.Type == RewardType::Tuning) Toast("Поздравляем! Вы получили новый тюнинг для " + carName + "!", 0);
    else Toast("Опыт Увеличен на " + std::to_string(reward.XPAmount) + "XP!", 0);
  });
  co_await std::move(anim);
  turn.Finish(onCaseOpened, true);
}

// No ad is asked for here, nor in the car and graffiti openings below.
engine::Routine CaseManager::OpenWeaponCase(std::vector<int> selectedCategoryIndices, Callback onComplete) {
  Turn turn = Start("оружие", onComplete);
  if (!turn) co_return;
  if (!weaponData) weaponData = data::WeaponDataSO::instance();
  auto loaded = std::make_shared<bool>(false);
  auto load = Reload(weaponData, loaded);
  co_await std::move(load);
  if (!*loaded) {
    engine::LogError("Ошибка при загрузке данных оружия.");
    turn.Finish(onComplete, false);
    co_return;
  }
  // Bad indices are dropped before the rewards are listed, so a selection with no valid category
  // gets its own message and is not reported as everything being bought.
  std::vector<int> selected;
  for (int i : selectedCategoryIndices)
    if (Within(i, weaponData->WeaponsCategory)) selected.push_back(i);
  if (selected.empty()) {
    engine::LogMessage("Нет доступных категорий для открытия.");
    turn.Finish(onComplete, false);
    co_return;
  }
  int candidates = 0;
  CaseRewardList rewards = WeaponCaseRewards(*weaponData, selected, &candidates);
  // Nothing left to buy is a normal end and is shown to the player. An empty list with candidates
  // left means that none of them has a picture, which is logged as an error.
  if (candidates == 0) {
    engine::LogMessage("Все доступные оружия уже куплены!");
    Toast("Case is empty", 1);
    turn.Finish(onComplete, false);
    co_return;
  }
  if (rewards.empty()) {
    engine::LogError("Нет доступных наград.");
    turn.Finish(onComplete, false);
    co_return;
  }
  const CaseRewardList::Entry prize = rewards.Draw(client().rng());
  data::WeaponSO* won = weaponData->GetWeapon(prize.holder.category, prize.holder.item);
  if (!won) {
    engine::LogError("Выпавшее оружие не найдено. Кейс не открыт.");
    turn.Finish(onComplete, false);
    co_return;
  }
  auto saved = std::make_shared<bool>(false);
  auto save = SaveOwned(weaponData, &won->isPurchased, "Ошибка при сохранении данных оружия.", saved);
  co_await std::move(save);
  if (!*saved) {
    turn.Finish(onComplete, false);
    co_return;
  }
  // The sound is copied out now, so the final step of the roulette does not depend on the weapon
  // object.
  engine::AudioClipPtr shot = won->weaponSettings.shootSound;
  auto anim = PlayCaseOpeningAnimation(rewards, prize.reward, [this, name = prize.reward.Name, shot] {
    engine::LogMessage("Вам выпало оружие: " + name);
    Toast("Поздравляем! Вы получили оружие: " + name, 0);
    if (audioSource && shot) audioSource->PlayOneShot(shot);
  });
  co_await std::move(anim);
  // The turn ends before the callback, as Finish would do it, but the grid rebuild is started in
  // between. The new weapon then gets a skin tile if it has at least two skins.
  turn.End();
  StartRoutine(LoadDataAndGenerateWeaponCases());
  if (onComplete) onComplete(true);
}

engine::Routine CaseManager::OpenCarCase(Callback onCaseOpened, std::vector<int> allowedCarIndices) {
  Turn turn = Start("машина", onCaseOpened);
  if (!turn) co_return;
  if (!carData) carData = data::CarDataSO::instance();
  auto loaded = std::make_shared<bool>(false);
  auto load = Reload(carData, loaded);
  co_await std::move(load);
  if (!*loaded) {
    engine::LogError("Ошибка загрузки данных машин.");
    turn.Finish(onCaseOpened, false);
    co_return;
  }
  CaseRewardList rewards = CarCaseRewards(*carData, allowedCarIndices);
  if (rewards.empty()) {
    engine::LogMessage("Все машины уже куплены!");
    Toast("Case is empty", 1);
    turn.Finish(onCaseOpened, false);
    co_return;
  }
  const CaseRewardList::Entry prize = rewards.Draw(client().rng());
  // The holder's item is the car's place in the asset's list, as CarCaseRewards stored it.
  data::CarSO* won = carData->GetCar(prize.holder.item);
  if (!won) {
    engine::LogError("Выпавшая машина не найдена. Кейс не открыт.");
    turn.Finish(onCaseOpened, false);
    co_return;
  }
  auto saved = std::make_shared<bool>(false);
  auto save = SaveOwned(carData, &won->isPurchased, "Ошибка при сохранении данных машин.", saved);
  co_await std::move(save);
  if (!*saved) {
    turn.Finish(onCaseOpened, false);
    co_return;
  }
  auto anim = PlayCaseOpeningAnimation(rewards, prize.reward, [this, name = prize.reward.Name] {
    engine::LogMessage("Вам выпала машина: " + name);
    Toast("Поздравляем! Вы получили машину: " + name, 0);
  });
  co_await std::move(anim);
  // Same order as in the weapon case: the flag is given up, the grid rebuild is started so that
  // the new car gets its tuning tile, then the caller is told.
  turn.End();
  StartRoutine(LoadDataAndGenerateCarTuningCases());
  if (onCaseOpened) onCaseOpened(true);
}

engine::Routine CaseManager::OpenGraffitiCase(Callback onCaseOpened) {
  Turn turn = Start("граффити", onCaseOpened);
  if (!turn) co_return;
  if (!playerData) playerData = data::PlayerData::instance();
  auto loaded = std::make_shared<bool>(false);
  auto load = Reload(playerData, loaded);
  co_await std::move(load);
  if (!*loaded) {
    engine::LogError("Ошибка загрузки данных игрока.");
    turn.Finish(onCaseOpened, false);
    co_return;
  }
  CaseRewardList rewards = GraffitiCaseRewards(*playerData);
  if (rewards.empty()) {
    engine::LogMessage("Все граффити уже куплены!");
    Toast("Case is empty", 1);
    turn.Finish(onCaseOpened, false);
    co_return;
  }
  const CaseRewardList::Entry prize = rewards.Draw(client().rng());
  if (!Within(prize.holder.item, playerData->graffiti)) {
    engine::LogError("Выпавшее граффити не найдено. Кейс не открыт.");
    turn.Finish(onCaseOpened, false);
    co_return;
  }
  // The reference leads into the profile's vector, so that vector must not be resized until the
  // save ends: a failed save clears the mark through it.
  data::Graffiti& won = playerData->graffiti[size_t(prize.holder.item)];
  auto saved = std::make_shared<bool>(false);
  auto save = SaveOwned(playerData, &won.isPurchased, "Ошибка при сохранении данных граффити.", saved);
  co_await std::move(save);
  if (!*saved) {
    turn.Finish(onCaseOpened, false);
    co_return;
  }
  auto anim = PlayCaseOpeningAnimation(rewards, prize.reward, [this, name = prize.reward.Name] {
    engine::LogMessage("Вам выпало граффити: " + name);
    Toast("Поздравляем! Вы получили граффити: " + name, 0);
  });
  co_await std::move(anim);
  // There is no graffiti grid to rebuild, so the plain Finish is enough.
  turn.Finish(onCaseOpened, true);
}

// ---- roulette and ad gate -----------------------------------------------------------

engine::Routine CaseManager::PlayCaseOpeningAnimation(CaseRewardList rewards, CaseReward resultReward,
                                                      std::function<void()> onComplete) {
  Show(openCasePanel, true);
  Show(closeCaseBtn, false);
  if (caseImageAnim) caseImageAnim->sprite = closedCaseSprite;
  rouletteTicks_ = 0;
  // Counts the planned intervals, not measured time. Slow frames lengthen the show but do not
  // change the number of ticks.
  float elapsed = 0.0f;
  while (!rewards.empty()) {
    // The pause moves in a straight line from the first to the last interval: with half of the
    // animation time used, it is the mean of the two. The clamp keeps it within them.
    float interval = kFirstInterval + (kLastInterval - kFirstInterval) * std::clamp(elapsed / kAnimationTime, 0.0f, 1.0f);
    elapsed += interval;
    // Taken after the interval was added, so on the last tick the fraction is clamped to 1 and the
    // picture reaches exactly the end scale.
    float scale = kStartScale + (kEndScale - kStartScale) * std::clamp(elapsed / kAnimationTime, 0.0f, 1.0f);
    if (caseImageAnim) caseImageAnim->transform().SetLocalScale({scale, scale, 1.0f});
    // Each tick draws afresh from the same list and has no bearing on the prize, which was drawn
    // before. With an empty list the loop is skipped and the result appears at once.
    const CaseReward& shown = rewards.Draw(client().rng()).reward;
    if (caseItem) caseItem->sprite = shown.Sprite;
    if (caseImageAnim && caseImageAnim->material) caseImageAnim->material->SetColor(kCaseColorProperty, shown.Color);
    ApplyRewardSettings(shown);
    if (audioSource && clickSound) audioSource->PlayOneShot(clickSound);
    ++rouletteTicks_;
    co_await engine::Wait(interval);
    // Tested after the wait, so the last item stays visible for its full interval before the prize
    // replaces it.
    if (elapsed >= kAnimationTime) break;
  }
  if (caseItem) caseItem->sprite = resultReward.Sprite;
  if (caseImageAnim) {
    caseImageAnim->sprite = openedCaseSprite;
    if (caseImageAnim->material) caseImageAnim->material->SetColor(kCaseColorProperty, resultReward.Color);
  }
  ApplyRewardSettings(resultReward);
  // An experience award is made before the roulette starts, but the bar is updated here, once the
  // result is on screen.
  if (resultReward.Type == RewardType::XP && playerLevelManager) playerLevelManager->UpdateXPBar();
  Show(closeCaseBtn, true);
  // Runs before this routine ends, so the prize message appears while the opening still holds its
  // turn.
  if (onComplete) onComplete();
}

// Called for each tick and again for the prize. It first puts both extras back to hidden, then
// shows what this reward needs, so nothing is left over from the item before.
void CaseManager::ApplyRewardSettings(const CaseReward& reward) {
  if (backCarImage) {
    backCarImage->gameObject().SetActive(false);
    // Also restores the opacity that the tuning opening set to zero.
    backCarImage->color = engine::Color::White();
  }
  if (ammoText) ammoText->gameObject().SetActive(false);
  switch (reward.Type) {
    case RewardType::Ammo:
      if (ammoText) {
        ammoText->gameObject().SetActive(true);
        // Multiplier 3 reads "x3"; an experience reward of 100 reads "+100 XP" in the same label.
        ammoText->SetText("x" + std::to_string(reward.Multiplier));
      }
      break;
    case RewardType::XP:
      if (ammoText) {
        ammoText->gameObject().SetActive(true);
        ammoText->SetText("+" + std::to_string(reward.XPAmount) + " XP");
      }
      break;
    case RewardType::Tuning:
      if (backCarImage) {
        backCarImage->gameObject().SetActive(true);
        // The car is dimmed to half brightness as a backdrop for the tuning picture.
        backCarImage->color = engine::Color{0.5f, 0.5f, 0.5f, 1.0f};
      }
      break;
    case RewardType::Skin:
    case RewardType::Car:
    case RewardType::Graffiti: break;
  }
}

// Ends with exactly one answer when it runs to its end: false at once if no ad is ready, otherwise
// what the ad wrapper reports.
engine::Routine CaseManager::ShowRewardedAd(Callback onAdFinished) {
  frontend::AdsManager* ads = frontend::AdsManager::_instance();
  if (!ads || !ads->isAdReady) {
    engine::LogWarning("Реклама недоступна.");
    if (onAdFinished) onAdFinished(false);
    co_return;
  }
  struct Answer {
    bool given = false, granted = false;
  };
  // Shared with the callback, which may be called after this routine has been destroyed and must
  // still have somewhere to write.
  auto answer = std::make_shared<Answer>();
  engine::Ref<frontend::AdsManager> ref(ads);
  ads->ShowAd([answer](bool granted) {
    // Only the first answer counts; a second call cannot turn a refusal into a reward or the
    // reverse.
    if (answer->given) return;
    answer->given = true;
    answer->granted = granted;
  });
  // A wrapper that goes away can no longer answer: the gate ends with false.
  auto wait = engine::Until([answer, ref] { return answer->given || !ref; });
  co_await std::move(wait);
  // If the wait ended because the wrapper went away, no answer was given and the result is false.
  if (onAdFinished) onAdFinished(answer->given && answer->granted);
}

void CaseManager::DisableBackCarImage() {
  if (backCarImage) backCarImage->gameObject().SetActive(false);
}

// The names are plain text beside the members, so the compiler does not notice when one is renamed
// without the other.
void CaseManager::Fields(engine::FieldTable<CaseManager>& t) {
  t.field("playerLevelManager", &CaseManager::playerLevelManager)
      .field("playerData", &CaseManager::playerData)
      .field("carData", &CaseManager::carData)
      .field("weaponData", &CaseManager::weaponData)
      .field("weaponGridLayoutGroup", &CaseManager::weaponGridLayoutGroup)
      .field("loadingWeaponPanel", &CaseManager::loadingWeaponPanel)
      .field("carGridLayoutGroup", &CaseManager::carGridLayoutGroup)
      .field("loadingCarPanel", &CaseManager::loadingCarPanel)
      .field("caseItemPref", &CaseManager::caseItemPref)
      .field("nullSprite", &CaseManager::nullSprite)
      .field("audioSource", &CaseManager::audioSource)
      .field("backCarImage", &CaseManager::backCarImage)
      .field("caseItem", &CaseManager::caseItem)
      .field("openCasePanel", &CaseManager::openCasePanel)
      .field("ammoText", &CaseManager::ammoText)
      .field("caseImageAnim", &CaseManager::caseImageAnim)
      .field("openedCaseSprite", &CaseManager::openedCaseSprite)
      .field("closedCaseSprite", &CaseManager::closedCaseSprite)
      .field("closeCaseBtn", &CaseManager::closeCaseBtn)
      .field("clickSound", &CaseManager::clickSound)
      .method("DisableBackCarImage", &CaseManager::DisableBackCarImage);
}

}  // namespace progression
