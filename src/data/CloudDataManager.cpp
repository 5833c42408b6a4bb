/*
 * Carries the signed-in account's writes during play: experience awards, kill and death totals,
 * and the ammo save. An award and a totals update take the same path: check the user, take a turn
 * and wait for it, change the stored profile in a transaction, give the turn back, then copy the
 * committed numbers into the local profile. The transaction callback can run more than once, so it
 * computes from the data it is handed and leaves its result in a shared struct that the routine
 * reads afterwards. The ammo save goes through CloudSave, which does its own queueing.
 */
#include "data/CloudDataManager.h"

#include <algorithm>

#include "data/CloudSave.h"
#include "data/NotificationManager.h"
#include "platform/engine/Client.h"
#include "platform/engine/ClientInstance.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"

namespace data {

namespace {

void Toast(const std::string& text, int sound) {
  if (auto* n = NotificationManager::Instance()) n->ShowNotification(text, 5.0f, sound);
  else engine::LogWarning("Нет сервиса уведомлений для сообщения: {0}", text);
}

// A member of the stored profile as an integer: 0 when absent, nothing when it is not a number.
std::optional<int> MemberInt(const engine::Json& node, const char* key) {
  // A missing member counts as 0, so a new profile can take its first award.
  if (!node.is_object() || !node.contains(key) || node[key].is_null()) return 0;
  const engine::Json& v = node[key];
  // Adding 0 clamps a stored 64-bit number to the int range. Text such as "12" goes through
  // ParseInt and gives 12, while 12.5 or true gives nothing.
  if (v.is_number_integer()) return CloudSave::SafeAdd(v.get<int64_t>(), 0);
  return CloudSave::ParseInt(v.is_string() ? v.get<std::string>() : v.dump());
}

// Call it only for a key MemberInt returned nothing for: that outcome proves node is an object
// holding the key, which operator[] on a const Json requires.
std::string MemberText(const engine::Json& node, const char* key) {
  const engine::Json& v = node[key];
  return v.is_string() ? v.get<std::string>() : v.dump();
}

void ReportNotANumber(const char* what, const std::string& text) {
  engine::LogError("Значение '{0}' в облаке не является целым числом: {1}. Ничего не записано.", what, text);
}

// Experience and level after an award, by the level curve (as PlayerData::CheckLevelUp).
void LevelUp(int& level, int& xp) {
  int threshold = PlayerData::XpForNextLevel(level);
  // The loop needs a threshold of at least 1, or xp would not shrink and it would not end. If the
  // curve gave 100 and then 150, 270 xp at level 1 would end as level 3 with 20 xp left.
  if (threshold < 1) threshold = std::max(100, threshold);
  while (xp >= threshold) {
    xp -= threshold;
    ++level;
    threshold = std::max(1, PlayerData::XpForNextLevel(level));
  }
}

}  // namespace

CloudDataManager* CloudDataManager::instance() { return engine::ClientInstance<CloudDataManager>(); }

void CloudDataManager::Awake() { engine::ClaimClientInstance(*this); }

PlayerData* CloudDataManager::Profile() {
  // Looked up on first use and again on later calls while it is still null.
  if (!playerData) playerData = PlayerData::instance();
  return playerData;
}

WeaponDataSO* CloudDataManager::Weapons() {
  if (!weaponDataSO) weaponDataSO = WeaponDataSO::instance();
  return weaponDataSO;
}

// The award and the totals are database transactions on the stored profile:
// the addition re-runs on newer data, so an amount from this device and one
// from another device of the same account both count, each once.
engine::Routine CloudDataManager::AddXPOnServer(int amount) {
  if (!user) {
    engine::LogMessage("Пользователь не авторизован.");
    co_return;
  }
  auto turn = CloudTurn::Take();
  co_await engine::Until([&turn] { return turn.ready(); });
  // The user can sign out or change during the wait, so it is checked again and copied; the write
  // then stays with one account.
  if (!user) co_return;
  auto account = *user;
  PlayerData* profile = Profile();
  if (!profile) co_return;

  struct Award {
    int oldLevel = 1, level = 1, xp = 0;
    std::optional<std::string> notANumber;
  };
  // Shared between the callback and this routine. Each run of the callback resets it, so the
  // values left are those of the last attempt.
  auto award = std::make_shared<Award>();
  auto tx = DBreference.child({"users", account.uid, "PlayerData"}).transaction([award, amount](const engine::Json& cur) {
    *award = Award{};
    auto xp = MemberInt(cur, "currentXP");
    auto level = MemberInt(cur, "currentLevel");
    if (!xp || !level) {
      award->notANumber = !xp ? MemberText(cur, "currentXP") : MemberText(cur, "currentLevel");
      return backend::TxStep::Abort();
    }
    // MemberInt reads an absent level as 0, but levels start at 1.
    award->oldLevel = award->level = cur.is_object() && cur.contains("currentLevel") ? *level : 1;
    award->xp = CloudSave::SafeAdd(*xp, amount);
    LevelUp(award->level, award->xp);
    // Starting from a copy keeps the profile's other members, since the commit replaces the whole
    // node.
    engine::Json v = cur.is_object() ? cur : engine::Json::object();
    v["currentXP"] = award->xp;
    v["currentLevel"] = award->level;
    return backend::TxStep::Commit(std::move(v));
  });
  co_await tx;
  // Given back before the toasts, so the next write need not sit through their one-second wait.
  turn.Release();
  if (tx.failed()) {
    engine::LogError("Ошибка при загрузке опыта: {0}", tx.error().message);
    co_return;
  }
  if (!tx.result().committed) {
    ReportNotANumber("currentXP", award->notANumber.value_or(""));
    co_return;
  }
  // The stored award is the truth; the local profile follows it.
  profile->currentLevel = award->level;
  profile->currentXP = award->xp;
  profile->xpToNextLevel = std::max(1, PlayerData::XpForNextLevel(award->level));
  if (award->level > award->oldLevel) profile->_levelUpped = true;

  if (award->level > award->oldLevel) {
    engine::LogMessage("Уровень повышен! Текущий уровень: " + std::to_string(award->level));
    Toast("Experience received! " + std::to_string(amount), 1);
    co_await engine::Wait(1.0f);
    Toast("Level increased! " + std::to_string(award->level), 0);
  } else {
    Toast("Experience received! " + std::to_string(amount), 1);
  }
  engine::LogMessage("Опыт обновлён. Добавлено {0} XP. Текущий уровень: {1}", amount, award->level);
}

engine::Routine CloudDataManager::AddKD(int kills, int deaths) {
  if (!user) {
    engine::LogMessage("Пользователь не авторизован.");
    co_return;
  }
  auto turn = CloudTurn::Take();
  co_await engine::Until([&turn] { return turn.ready(); });
  if (!user) co_return;
  auto account = *user;
  PlayerData* profile = Profile();
  if (!profile) co_return;

  struct Totals {
    int kills = 0, deaths = 0;
    // Points at a string literal, so it stays valid after the callback returns. It is set on the
    // abort path.
    const char* bad = nullptr;
    std::string badText;
  };
  auto totals = std::make_shared<Totals>();
  auto tx = DBreference.child({"users", account.uid, "PlayerData"}).transaction([totals, kills, deaths](const engine::Json& cur) {
    *totals = Totals{};
    auto k = MemberInt(cur, "kills");
    auto d = MemberInt(cur, "deaths");
    if (!k || !d) {
      totals->bad = !k ? "kills" : "deaths";
      totals->badText = MemberText(cur, totals->bad);
      return backend::TxStep::Abort();
    }
    // Totals stop at the int limits instead of wrapping.
    totals->kills = CloudSave::SafeAdd(*k, kills);
    totals->deaths = CloudSave::SafeAdd(*d, deaths);
    engine::Json v = cur.is_object() ? cur : engine::Json::object();
    v["kills"] = totals->kills;
    v["deaths"] = totals->deaths;
    return backend::TxStep::Commit(std::move(v));
  });
  co_await tx;
  turn.Release();
  if (tx.failed()) {
    engine::LogError("Ошибка при обновлении статистики: {0}", tx.error().message);
    co_return;
  }
  if (!tx.result().committed) {
    ReportNotANumber(totals->bad, totals->badText);
    co_return;
  }
  profile->kills = totals->kills;
  profile->deaths = totals->deaths;
}

void CloudDataManager::SaveAmmo() { StartRoutine(SaveAmmoCour()); }

engine::Routine CloudDataManager::SaveAmmoCour() {
  WeaponDataSO* weapons = Weapons();
  if (!weapons) co_return;
  // No turn is taken here, because SaveAmmo takes its own: holding one across this call would
  // leave its ticket waiting behind ours for good. The empty callback means the outcome shows up
  // only in the log and in the ammo counts.
  co_await CloudSave::SaveAmmo(*weapons, DBreference, user, [](bool) {});
}

void CloudDataManager::Fields(engine::FieldTable<CloudDataManager>& t) {
  t.field("playerData", &CloudDataManager::playerData).field("weaponDataSO", &CloudDataManager::weaponDataSO);
}

}  // namespace data
