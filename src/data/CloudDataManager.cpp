#include "data/CloudDataManager.h"

#include "data/CloudSave.h"
#include "data/NotificationManager.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"

namespace data {

namespace {

void Toast(const std::string& text, int sound) {
  if (auto* n = NotificationManager::Instance()) n->ShowNotification(text, 5.0f, sound);
  else engine::LogWarning("Нет сервиса уведомлений для сообщения: {0}", text);
}

// The stored value as an integer: 0 when absent, nothing (reported) when it is not a number.
std::optional<int> StoredInt(const backend::Snapshot& s, const char* what) {
  if (!s.exists()) return 0;
  auto v = CloudSave::ParseInt(s.text());
  if (!v) engine::LogError("Значение '{0}' в облаке не является целым числом: {1}. Ничего не записано.", what, s.text());
  return v;
}

}  // namespace

CloudDataManager* CloudDataManager::instance() {
  engine::Client* c = engine::Client::currentOrNull();
  return c ? c->Instance<CloudDataManager>().get() : nullptr;
}

void CloudDataManager::Awake() {
  auto& slot = client().Instance<CloudDataManager>();
  if (slot && slot.get() != this) {
    scene().Destroy(&gameObject());
    return;
  }
  slot = this;
  scene().DontDestroyOnLoad(&gameObject());
}

PlayerData* CloudDataManager::Profile() {
  if (!playerData) playerData = PlayerData::instance();
  return playerData;
}

WeaponDataSO* CloudDataManager::Weapons() {
  if (!weaponDataSO) weaponDataSO = WeaponDataSO::instance();
  return weaponDataSO;
}

engine::Routine CloudDataManager::AddXPOnServer(int amount) {
  engine::Ref<CloudDataManager> self(this);
  if (!user) {
    engine::LogMessage("Пользователь не авторизован.");
    co_return;
  }
  auto turn = CloudTurn::Take();
  co_await engine::Until([&turn] { return turn.ready(); });
  if (!self || !user) co_return;
  auto account = *user;
  auto root = DBreference;
  PlayerData* profile = Profile();
  if (!profile) co_return;

  auto read = root.child({"users", account.uid, "PlayerData", "currentXP"}).get();
  co_await read;
  if (read.failed()) {
    engine::LogError("Ошибка при загрузке опыта: {0}", read.error().message);
    co_return;
  }
  auto stored = StoredInt(read.result(), "currentXP");
  if (!stored) co_return;

  int oldLevel = profile->currentLevel;
  profile->currentXP = CloudSave::SafeAdd(*stored, amount);
  profile->CheckLevelUp();
  co_await CloudSave::SaveDataCour(*profile, root, account, nullptr);
  turn.Release();

  if (profile->currentLevel > oldLevel) {
    engine::LogMessage("Уровень повышен! Текущий уровень: " + std::to_string(profile->currentLevel));
    Toast("Experience received! " + std::to_string(amount), 1);
    co_await engine::Wait(1.0f);
    Toast("Level increased! " + std::to_string(profile->currentLevel), 0);
  } else {
    Toast("Experience received! " + std::to_string(amount), 1);
  }
  engine::LogMessage("Опыт обновлён. Добавлено {0} XP. Текущий уровень: {1}", amount, profile->currentLevel);
}

engine::Routine CloudDataManager::AddKD(int kills, int deaths) {
  engine::Ref<CloudDataManager> self(this);
  if (!user) {
    engine::LogMessage("Пользователь не авторизован.");
    co_return;
  }
  auto turn = CloudTurn::Take();
  co_await engine::Until([&turn] { return turn.ready(); });
  if (!self || !user) co_return;
  auto account = *user;
  auto node = DBreference.child({"users", account.uid, "PlayerData"});
  PlayerData* profile = Profile();
  if (!profile) co_return;

  auto readKills = node.child("kills").get();
  co_await readKills;
  if (readKills.failed()) {
    engine::LogError("Ошибка при загрузке убийств: {0}", readKills.error().message);
    co_return;
  }
  auto storedKills = StoredInt(readKills.result(), "kills");
  if (!storedKills) co_return;
  auto readDeaths = node.child("deaths").get();
  co_await readDeaths;
  if (readDeaths.failed()) {
    engine::LogError("Ошибка при загрузке смертей: {0}", readDeaths.error().message);
    co_return;
  }
  auto storedDeaths = StoredInt(readDeaths.result(), "deaths");
  if (!storedDeaths) co_return;

  profile->kills = CloudSave::SafeAdd(*storedKills, kills);
  profile->deaths = CloudSave::SafeAdd(*storedDeaths, deaths);
  auto write = node.update({{{"kills"}, profile->kills}, {{"deaths"}, profile->deaths}});
  co_await write;
  if (write.failed()) engine::LogError("Ошибка при обновлении статистики: {0}", write.error().message);
}

void CloudDataManager::SaveAmmo() { StartRoutine(SaveAmmoCour()); }

engine::Routine CloudDataManager::SaveAmmoCour() {
  WeaponDataSO* weapons = Weapons();
  if (!weapons) co_return;
  co_await CloudSave::SaveAmmo(*weapons, DBreference, user, [](bool) {});
}

void CloudDataManager::Fields(engine::FieldTable<CloudDataManager>& t) {
  t.field("playerData", &CloudDataManager::playerData).field("weaponDataSO", &CloudDataManager::weaponDataSO);
}

}  // namespace data
