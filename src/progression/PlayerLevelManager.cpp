/*
 * Fills the level screen from the player's profile and carries experience awards and reward claims
 * between that profile and the cloud. An award goes through AddXPOnServer to UpdateXPBar, which on
 * a level-up starts a rebuild of the tiles; the rebuild ends in UpdateXPBar again. A claim goes
 * from ClaimReward to ClaimRewardWithTransaction, then to GiveRewardWithResult, and to ForgetClaim
 * when the grant failed. The routines share one profile and may interleave at each co_await, so
 * values are read or snapshotted after the waits, and outcomes travel back as a bool through
 * callbacks.
 */
#include "progression/PlayerLevelManager.h"

#include <algorithm>

#include "data/CloudDataManager.h"
#include "data/CloudSave.h"
#include "data/NotificationManager.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "progression/CaseManager.h"

namespace progression {

// Every awaited request or routine is made first and awaited by name: our
// compiler destroys the temporaries of a co_await expression twice.

namespace {

// An unset or vanished object is skipped, so callers need no check for an optional panel or badge.
void Show(const engine::Ref<engine::GameObject>& go, bool on) {
  if (go) go->SetActive(on);
}

// Invoking an empty std::function throws, so a caller that does not care about the outcome may
// pass none.
void Call(const PlayerLevelManager::Callback& cb, bool ok) {
  if (cb) cb(ok);
}

// A string gives its bare content, because dump() would keep the quotes and the id would match
// nothing. Other elements give their JSON text, so the number 7 becomes "7".
std::string IdText(const engine::Json& e) { return e.is_string() ? e.get<std::string>() : e.dump(); }

}  // namespace

void Reward::Fields(engine::FieldTable<Reward>& t) {
  t.field("level", &Reward::level)
      .field("rewardId", &Reward::rewardId)
      .field("description", &Reward::description)
      .field("rewardImage", &Reward::rewardImage)
      .field("color", &Reward::color);
}

// A profile set beforehand wins; otherwise the shared one is looked up and kept. While none exists
// the lookup is repeated at the next call, and null comes back, which callers have to test.
data::PlayerData* PlayerLevelManager::Profile() {
  if (!playerData) playerData = data::PlayerData::instance();
  return playerData;
}

// Without a notification service the text ends up in the log as a warning, so callers can send
// messages unconditionally.
void PlayerLevelManager::ToastMessage(const std::string& text, int sound) {
  if (auto* n = data::NotificationManager::Instance()) n->ShowNotification(text, 5.0f, sound);
  else engine::LogWarning("Нет сервиса уведомлений для сообщения: {0}", text);
}

// Order and duplicates are kept, and elements that are not strings are turned into text rather
// than dropped.
std::vector<std::string> PlayerLevelManager::IdList(const engine::Json& value) {
  std::vector<std::string> ids;
  if (!value.is_array()) return ids;
  for (auto& e : value) ids.push_back(IdText(e));
  return ids;
}

std::vector<LevelItemUI*> PlayerLevelManager::tiles() const {
  std::vector<LevelItemUI*> out;
  engine::GameObject* grid = gridLayoutGroup.get();
  if (!grid) return out;
  for (engine::Transform* c : grid->transform().children()) {
    // A rebuild destroys the old tiles and starts adding new ones straight away, so tiles awaiting
    // destruction can still sit in the grid. Without this check they would be listed beside their
    // replacements.
    if (!c || c->gameObject().destroyPending()) continue;
    if (auto* ui = c->gameObject().GetComponent<LevelItemUI>()) out.push_back(ui);
  }
  return out;
}

// ---- tiles and bar ------------------------------------------------------------------

engine::Routine PlayerLevelManager::GenerateLevelItems() {
  engine::LogMessage("Генерация уровней...");
  data::PlayerData* profile = Profile();
  for (size_t i = 0; i < rewardsList.size(); ++i) {
    // Looked up on every pass because the wait at the end of the loop suspends the routine, and
    // the grid may be gone when it resumes.
    engine::GameObject* grid = gridLayoutGroup.get();
    if (!grid || !profile) break;
    if (levelItemPrefab.empty()) {
      engine::LogError("PlayerLevelManager: no level tile template is set");
      break;
    }
    const Reward row = rewardsList[i];
    engine::GameObject* go = scene().Instantiate(levelItemPrefab.name, &grid->transform());
    if (!go) break;  // the scene has logged why
    go->SetName("LevelReward:" + row.rewardId);
    LevelItemUI* ui = go->GetComponent<LevelItemUI>();
    if (!ui) {
      engine::LogError("PlayerLevelManager: the tile template '{0}' has no LevelItemUI", levelItemPrefab.name);
      scene().Destroy(go);
      break;
    }
    // A reward opens on reaching its level, not after passing it: at level 3 the rows for levels 1
    // to 3 are available and the row for level 4 is not.
    bool available = profile->currentLevel >= row.level;
    bool claimed = profile->IsRewardClaimed(row.rewardId);
    ui->Setup(row.level, row.description, row.rewardImage, available, claimed, row.rewardId, this, row.color);
    // A single reward that is reached but unclaimed is enough to light the badge.
    if (available && !claimed) Show(btnNotificationEffect, true);
    co_await engine::Wait(0.02f);
  }
  // The breaks above lead here too, so the bar is refreshed even when no tile could be built.
  UpdateXPBar();
}

engine::Routine PlayerLevelManager::UpdateRewardsAndLevels() {
  if (engine::GameObject* grid = gridLayoutGroup.get()) {
    // A copy of the child list, so that destroying objects cannot disturb the loop that walks it.
    std::vector<engine::Transform*> children = grid->transform().children();
    for (engine::Transform* c : children)
      if (c) scene().Destroy(&c->gameObject());
  }
  auto build = GenerateLevelItems();
  co_await std::move(build);
}

void PlayerLevelManager::UpdateXPBar() {
  data::PlayerData* p = Profile();
  if (!p) return;
  if (p->_levelUpped) {
    // Cleared before the rebuild starts, because the rebuild calls this method again at its end.
    // With the flag still set, each rebuild would start another one and repeat the message.
    p->_levelUpped = false;
    engine::LogMessage("Уровень повышен! Текущий уровень: " + std::to_string(p->currentLevel));
    StartRoutine(UpdateRewardsAndLevels());
    ToastMessage("Level increased! " + std::to_string(p->currentLevel), 0);
  }
  // A threshold of 0 or less only comes from damaged data: an empty bar then.
  float fill = p->xpToNextLevel > 0 ? float(p->currentXP) / float(p->xpToNextLevel) : 0.0f;
  // With 30 of 120 experience the fill is 0.25. Both operands are converted to float first, since
  // integer division would give 0 for every unfinished level.
  if (xpBarFill) xpBarFill->SetFillAmount(fill);
  if (xpText) xpText->SetText(std::to_string(p->currentXP) + "/" + std::to_string(p->xpToNextLevel));
  if (levelText) levelText->SetText(std::to_string(p->currentLevel));
}

// ---- experience ---------------------------------------------------------------------

engine::Routine PlayerLevelManager::AddXPOnServer(int amount, bool _updateInterfase, Callback onDone) {
  std::optional<backend::User> user = auth ? auth->currentUser() : std::nullopt;
  data::PlayerData* profile = Profile();
  if (!user || !profile) {
    engine::LogMessage("Пользователь не авторизован.");
    Call(onDone, false);
    co_return;
  }
  // Read, add and save take their turn with the phone's other read-modify-writes:
  // two awards at once would both read the same value and one would be lost.
  auto turn = data::CloudTurn::Take();
  // The predicate holds a reference to the turn, which is valid because the turn lives in this
  // routine's frame for as long as the wait lasts.
  auto wait = engine::Until([&turn] { return turn.ready(); });
  co_await std::move(wait);
  auto read = dbReference.child({"users", user->uid, "PlayerData", "currentXP"}).get();
  co_await read;
  if (read.failed()) {
    engine::LogError("Ошибка при загрузке опыта: {0}", read.error().message);
    Call(onDone, false);
    co_return;
  }
  int stored = 0;
  // No stored value means a start from 0. A value that cannot be read as an integer ends the award
  // instead, because counting it as 0 would overwrite the player's experience with just the new
  // amount.
  if (read.result().exists()) {
    auto v = data::CloudSave::ParseInt(read.result().text());
    if (!v) {
      engine::LogError("Ошибка при загрузке опыта: значение '{0}' не является целым числом. Опыт не начислен.",
                       read.result().text());
      Call(onDone, false);
      co_return;
    }
    stored = *v;
  }
  // Taken after the waits and right before the change, so a failed save restores what was current
  // at this moment and not a state from before the read.
  const int level = profile->currentLevel, xp = profile->currentXP, threshold = profile->xpToNextLevel;
  const bool upped = profile->_levelUpped;
  // The sum starts from the cloud's value, not the profile's. With 90 stored and 80 shown locally,
  // an award of 10 gives 100. CheckLevelUp then works on that sum.
  profile->currentXP = data::CloudSave::SafeAdd(stored, amount);
  profile->CheckLevelUp();
  // Starts as false, so a save that ends without reporting back counts as failed. The callback
  // shares ownership, which keeps the flag valid for as long as either side needs it.
  auto saved = std::make_shared<bool>(false);
  auto save = data::CloudSave::SaveDataCour(*profile, dbReference, user, [saved](bool ok) { *saved = ok; });
  co_await std::move(save);
  turn.Release();
  if (!*saved) {
    // Not stored: the profile shows what it showed before.
    profile->currentLevel = level;
    profile->currentXP = xp;
    profile->xpToNextLevel = threshold;
    // The flag goes back as well: a level-up from this failed award is not announced, while an
    // earlier one that was not shown yet stays pending.
    profile->_levelUpped = upped;
    engine::LogError("Опыт (+{0}) не сохранён.", amount);
    Call(onDone, false);
    co_return;
  }
  // Without the refresh, a level-up stays flagged in the profile until the next UpdateXPBar, which
  // then announces it and rebuilds the tiles.
  if (_updateInterfase) UpdateXPBar();
  Call(onDone, true);
}

// Both buttons start an award without a callback. Quick presses are added one after another, since
// each routine waits for its turn.
void PlayerLevelManager::AddXPButton() { StartRoutine(AddXPOnServer(10, true)); }
void PlayerLevelManager::AddXPThauthendButton() { StartRoutine(AddXPOnServer(1000, true)); }

// ---- claims -------------------------------------------------------------------------

void PlayerLevelManager::ClaimReward(const std::string& rewardId, LevelItemUI* itemUI) {
  data::PlayerData* profile = Profile();
  // Spares a cloud request for an id that is already known locally. The binding decision is made
  // in the transaction, because the local list may lag behind the cloud.
  if (profile && profile->IsRewardClaimed(rewardId)) {
    engine::LogMessage("Награда уже получена: " + rewardId);
    return;
  }
  Show(loadingPanel, true);
  // The claim outlives this call and a rebuild may destroy the tile meanwhile, so the callback
  // holds a reference it can test instead of the raw pointer.
  engine::Ref<LevelItemUI> tile(itemUI);
  if (itemUI) {
    itemUI->SetLoadingState(true);
    // Keeps the same tile from starting a second claim while the first one runs.
    itemUI->SetInteractable(false);
  }
  // Several tiles can be claimed at once, and the panel stays until the last claim ends: with two
  // running, the first to finish leaves 1 and the second hides it. Counting comes before the
  // start, so a claim that ends at once finds itself counted.
  ++claimsRunning_;
  StartRoutine(ClaimRewardWithTransaction(rewardId, tile, [this, tile](bool ok) {
    if (tile) tile->SetLoadingState(false);
    if (--claimsRunning_ <= 0) {
      claimsRunning_ = 0;
      Show(loadingPanel, false);
    }
    // A failed claim gives the button back, except when the tile was marked as claimed because the
    // cloud already held the id.
    if (!ok && tile && !tile->claimed()) tile->SetInteractable(true);
  }));
}

engine::Routine PlayerLevelManager::ClaimRewardWithTransaction(std::string rewardId, engine::Ref<LevelItemUI> itemUI,
                                                               Callback onComplete) {
  std::optional<backend::User> user = auth ? auth->currentUser() : std::nullopt;
  data::PlayerData* profile = Profile();
  if (!user || !profile) {
    engine::LogMessage("Пользователь не авторизован.");
    Call(onComplete, false);
    co_return;
  }
  // Carries what the update function saw out to the routine. The function may run again when the
  // data changed underneath, so each run resets it and only the last one counts.
  struct Seen {
    bool present = false, notAList = false;
    std::vector<std::string> ids;  // the cloud's list as the last run saw it (with ours when committed)
  };
  auto seen = std::make_shared<Seen>();
  auto node = dbReference.child({"users", user->uid, "PlayerData", "claimedRewards"});
  auto tx = node.transaction([rewardId, seen](const engine::Json& current) {
    *seen = Seen{};
    // Null means that nothing has been claimed yet and is no reason for a warning.
    seen->notAList = !current.is_null() && !current.is_array();
    engine::Json list = current.is_array() ? current : engine::Json::array();
    seen->ids = IdList(list);
    // Aborting leaves the cloud list untouched. The flag lets the routine tell this refusal from a
    // transaction that ended uncommitted for another reason.
    if (std::find(seen->ids.begin(), seen->ids.end(), rewardId) != seen->ids.end()) {
      seen->present = true;
      return backend::TxStep::Abort();
    }
    list.push_back(rewardId);
    seen->ids.push_back(rewardId);
    return backend::TxStep::Commit(std::move(list));
  });
  co_await tx;
  if (tx.failed()) {
    engine::LogError("Ошибка при обработке транзакции для награды {0}: {1}", rewardId, tx.error().message);
    Call(onComplete, false);
    co_return;
  }
  if (seen->notAList)
    engine::LogWarning("Список полученных наград в облаке не является списком; он начат заново.");
  if (!tx.result().committed) {
    if (seen->present) {
      engine::LogMessage("Награда " + rewardId + " уже была получена.");
      // Claimed elsewhere (another phone of the account): this phone's list and tile follow.
      profile->claimedRewards = seen->ids;
      if (itemUI) itemUI->MarkAsClaimed();
    } else {
      engine::LogMessage("Транзакция для награды " + rewardId + " не была завершена.");
    }
    // False even when the tile was just marked as claimed, because this call granted nothing.
    Call(onComplete, false);
    co_return;
  }
  engine::LogMessage("Транзакция завершена. Награда " + rewardId + " помечена как полученная.");
  // The local list follows the cloud's at once: a whole profile save made
  // while the grant runs keeps the id instead of writing the older list back.
  profile->claimedRewards = seen->ids;
  auto granted = std::make_shared<bool>(false);
  auto give = GiveRewardWithResult(rewardId, [granted](bool ok) { *granted = ok; });
  co_await std::move(give);
  if (*granted) {
    if (itemUI) itemUI->MarkAsClaimed();
    // Marked once more after the grant, since the profile's list may have been replaced while the
    // grant was running.
    profile->MarkRewardAsClaimed(rewardId);
    Call(onComplete, true);
    co_return;
  }
  // Awaited before reporting, because the callback makes the tile clickable again. A retry that
  // came before the id had left the cloud list would be refused as already claimed.
  auto forget = ForgetClaim(rewardId, user->uid);
  co_await std::move(forget);
  Call(onComplete, false);
}

// A grant that failed gives its id back: only that id leaves the cloud list.
engine::Routine PlayerLevelManager::ForgetClaim(std::string rewardId, std::string uid) {
  data::PlayerData* profile = Profile();
  auto ids = std::make_shared<std::vector<std::string>>();
  auto node = dbReference.child({"users", uid, "PlayerData", "claimedRewards"});
  auto tx = node.transaction([rewardId, ids](const engine::Json& current) {
    // Emptied on each run, so a repeated run does not add to the result of the one before.
    ids->clear();
    if (!current.is_array()) return backend::TxStep::Abort();
    engine::Json kept = engine::Json::array();
    for (auto& e : current)
      if (!(e.is_string() && e.get<std::string>() == rewardId)) kept.push_back(e);
    *ids = IdList(kept);
    // An unchanged size means the id was not in the list, so there is nothing to write.
    if (kept.size() == current.size()) return backend::TxStep::Abort();
    // A list emptied by the removal is stored as null: ["car_1"] without "car_1" becomes null,
    // which the claim's transaction reads as an empty list.
    return backend::TxStep::Commit(kept.empty() ? engine::Json(nullptr) : std::move(kept));
  });
  co_await tx;
  if (tx.failed()) {
    engine::LogError("Не удалось снять отметку награды {0}: {1}", rewardId, tx.error().message);
    if (profile) profile->UnmarkRewardAsClaimed(rewardId);
    co_return;
  }
  if (profile) {
    // Only a commit makes the collected ids a full picture of the cloud. After an abort they may
    // be empty, and copying them would wipe the local list, so just the one id is removed.
    if (tx.result().committed) profile->claimedRewards = *ids;
    else profile->UnmarkRewardAsClaimed(rewardId);
  }
  engine::LogMessage("Награда {0} не выдана; её можно получить снова.", rewardId);
}

engine::Routine PlayerLevelManager::GiveRewardWithResult(std::string rewardId, Callback onComplete) {
  auto result = std::make_shared<bool>(false);
  // Collects the outcome of the awaited grants, so that onComplete is called once, at the end.
  // Branches without a callback set the flag themselves.
  auto keep = [result](bool ok) { *result = ok; };
  CaseManager* cases = caseManager.get();
  bool isCase = rewardId == "weaponCase_0" || rewardId == "carCase_0" || rewardId == "GraffitiCase_0";
  // Checked once up front, so the three case branches below can use the pointer without testing
  // it.
  if (isCase && !cases) {
    engine::LogError("PlayerLevelManager: no case manager to open the reward " + rewardId);
    Call(onComplete, false);
    co_return;
  }
  if (rewardId == "weaponCase_0") {
    auto open = cases->OpenWeaponCase({1}, keep);
    co_await std::move(open);
  } else if (rewardId == "carCase_0") {
    auto open = cases->OpenCarCase(keep, {0, 1, 2, 3});
    co_await std::move(open);
  } else if (rewardId == "GraffitiCase_0") {
    auto open = cases->OpenGraffitiCase(keep);
    co_await std::move(open);
  } else if (rewardId == "1") {
    auto give = GiveGraffitiPixels(10, keep);
    co_await std::move(give);
  } else if (rewardId == "weapon_1") {
    GiveWeapon("Pistol");
    *result = true;
  } else if (rewardId == "car_1") {
    GiveCar("Sports Car");
    *result = true;
  } else if (rewardId == "ammo_1") {
    GiveAmmo(50);
    *result = true;
  } else if (rewardId == "graffiti_1") {
    *result = true;
  } else {
    // The result stays false for an unknown id, which makes the claim take the id out of the cloud
    // list again.
    engine::LogWarning("Награда не найдена для ID: " + rewardId);
  }
  Call(onComplete, *result);
}

engine::Routine PlayerLevelManager::GiveGraffitiPixels(int pixels, Callback onComplete) {
  data::PlayerData* profile = Profile();
  auto* cloud = data::CloudDataManager::instance();
  if (!profile) {
    Call(onComplete, false);
    co_return;
  }
  // Raised before saving, because the save takes the amount from the profile.
  profile->availablePixels = data::CloudSave::SafeAdd(profile->availablePixels, pixels);
  auto saved = std::make_shared<bool>(false);
  auto save = data::CloudSave::SaveAvailablePixelsCour(*profile, cloud ? cloud->DBreference : backend::DatabaseReference(),
                                                       cloud ? cloud->user : std::nullopt,
                                                       [saved](bool ok) { *saved = ok; });
  co_await std::move(save);
  if (!*saved) {
    engine::LogError("Ошибка при сохранении пикселей.");
    // Subtracts the grant instead of restoring the old number, so changes made during the save
    // survive: 100 raised to 110, with 5 spent meanwhile, goes back to 95. Widening before the
    // negation avoids overflow for the smallest int.
    profile->availablePixels = data::CloudSave::SafeAdd(profile->availablePixels, -int64_t(pixels));
    Call(onComplete, false);
    co_return;
  }
  engine::LogMessage("Пиксели сохранены успешно.");
  engine::LogMessage("Игроку выдано {0} пикселей для граффити", pixels);
  ToastMessage("Поздравляем! Вы получили " + std::to_string(pixels) + " пикселей для граффити", 0);
  Call(onComplete, true);
}

void PlayerLevelManager::GiveWeapon(const std::string& weaponName) {
  engine::LogMessage("Игроку выдано оружие: " + weaponName);
}
void PlayerLevelManager::GiveCar(const std::string& carName) { engine::LogMessage("Игроку выдана машина: " + carName); }
void PlayerLevelManager::GiveAmmo(int amount) { engine::LogMessage("Игроку выдано {0} патронов", amount); }

// Lists the settings and the two button handlers by name. The count of running claims is left out
// because it is run-time state.
void PlayerLevelManager::Fields(engine::FieldTable<PlayerLevelManager>& t) {
  t.field("playerData", &PlayerLevelManager::playerData)
      .field("levelItemPrefab", &PlayerLevelManager::levelItemPrefab)
      .field("gridLayoutGroup", &PlayerLevelManager::gridLayoutGroup)
      .field("rewardsList", &PlayerLevelManager::rewardsList)
      .field("loadingPanel", &PlayerLevelManager::loadingPanel)
      .field("caseManager", &PlayerLevelManager::caseManager)
      .field("xpBarFill", &PlayerLevelManager::xpBarFill)
      .field("xpText", &PlayerLevelManager::xpText)
      .field("levelText", &PlayerLevelManager::levelText)
      .field("btnNotificationEffect", &PlayerLevelManager::btnNotificationEffect)
      .method("AddXPButton", &PlayerLevelManager::AddXPButton)
      .method("AddXPThauthendButton", &PlayerLevelManager::AddXPThauthendButton);
}

}  // namespace progression
