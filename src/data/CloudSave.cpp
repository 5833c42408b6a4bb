/*
 * Moves the profile, cars and weapons between memory and the account's database nodes. A load
 * forgets the asset's mark, reads the node, applies it to the local lists with range checks, and
 * then records which account and session it was loaded for. The asset saves refuse to run without
 * a matching mark, so local defaults can't replace data that was not read. Whole saves replace a
 * node outright, while the pixel and ammo saves merge by transaction and wait for a CloudTurn
 * ticket, which keeps them in order on one client.
 */
#include "data/CloudSave.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>

#include "data/ColorText.h"
#include "data/SaveTable.h"
#include "platform/backend/Session.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"

namespace data {

// ---- turns ----

struct CloudTurn::Queue {
  // next is the number for the next ticket, serving the one whose turn it is. Both start at 0, so
  // the first ticket is ready at once.
  uint64_t next = 0;
  uint64_t serving = 0;
  std::set<uint64_t> gone;  // left before their turn
  void Advance() {
    // Steps over tickets that left early: with serving at 3 and gone holding 4 and 5, it ends at
    // 6. Without this the queue would stop at a number nobody will release.
    ++serving;
    while (gone.erase(serving)) ++serving;
  }
};

namespace {
struct TurnService {
  // Held by shared pointer so that a ticket keeps its queue alive even if the service goes first.
  std::shared_ptr<CloudTurn::Queue> queue = std::make_shared<CloudTurn::Queue>();
};
}  // namespace

// The source loses its queue, so only one ticket can release a given number.
CloudTurn::Ticket::Ticket(Ticket&& o) noexcept : q_(std::move(o.q_)), number_(o.number_) { o.q_.reset(); }
CloudTurn::Ticket& CloudTurn::Ticket::operator=(Ticket&& o) noexcept {
  if (this != &o) {
    // The place held so far is given up first; overwriting it would leave a number that is not
    // released, and everyone behind it would wait forever.
    Release();
    q_ = std::move(o.q_);
    number_ = o.number_;
    o.q_.reset();
  }
  return *this;
}
// False for an empty, moved-from or released ticket, so waiting on one of those would not end.
bool CloudTurn::Ticket::ready() const { return q_ && q_->serving == number_; }
void CloudTurn::Ticket::Release() {
  // A second release does nothing. A ticket that leaves before its turn is only noted in gone: if
  // 5 leaves while 3 is served, the release of 4 moves on to 6.
  if (!q_) return;
  if (q_->serving == number_) q_->Advance();
  else q_->gone.insert(number_);
  q_.reset();
}

CloudTurn::Ticket CloudTurn::Take() {
  auto& svc = engine::Client::current().Service<TurnService>();
  Ticket t;
  t.q_ = svc.queue;
  // The order of Take calls is the order of service, whatever the later waits do.
  t.number_ = svc.queue->next++;
  return t;
}

// ---- what was loaded for whom ----

namespace {

// Holds, for the current client, the account and session each asset was last loaded for. No entry
// means not loaded, and saves are refused.
struct LoadMarks {
  struct Mark {
    std::string uid, token;
    int pixels = 0;  // the profile's allowance as last loaded or stored: pixel saves add the change since
  };
  std::map<CloudSave::Asset, Mark> marks;
};

std::string TokenOf(const backend::DatabaseReference& root) {
  auto s = root.session();
  // Without a session this is empty, and IsLoadedFor rejects an empty token, so such a mark does
  // not permit saves.
  return s ? s->auth().sessionToken() : std::string();
}

LoadMarks& Marks() { return engine::Client::current().Service<LoadMarks>(); }

// Loads call this before their request, so an asset stays unsavable until the load succeeds.
void Forget(CloudSave::Asset a) { Marks().marks.erase(a); }
void Remember(CloudSave::Asset a, const backend::DatabaseReference& root, const backend::User& user, int pixels = 0) {
  Marks().marks[a] = {user.uid, TokenOf(root), pixels};
}

void Call(const CloudSave::Callback& cb, bool ok) {
  if (cb) cb(ok);
}

backend::DatabaseReference UserNode(const backend::DatabaseReference& root, const backend::User& user,
                                    const char* node) {
  return root.child("users").child(user.uid).child(node);
}

const char* AssetWord(CloudSave::Asset a) {
  switch (a) {
    case CloudSave::Asset::Profile: return "игрока";
    case CloudSave::Asset::Cars: return "машин";
    case CloudSave::Asset::Weapons: return "оружия";
  }
  return "";
}

// The whole-node save shared by the three assets.
engine::Routine SaveWhole(CloudSave::Asset asset, std::string json, const char* node, backend::DatabaseReference root,
                          CloudSave::User user, CloudSave::Callback onComplete, int pixels = 0) {
  // json is already finished text, so changes to the asset while the write is out do not reach it.
  // No turn is taken: the node is replaced as a whole.
  if (!user) {
    engine::LogError("Пользователь не авторизован. Сохранение данных невозможно.");
    Call(onComplete, false);
    co_return;
  }
  if (!CloudSave::IsLoadedFor(asset, root, *user)) {
    // After a failed load the asset holds local defaults: writing them would wipe the account.
    engine::LogError(
        "Данные {0} не были загружены для этого аккаунта. Сохранение отменено, чтобы не затереть данные в облаке.",
        AssetWord(asset));
    Call(onComplete, false);
    co_return;
  }
  auto task = UserNode(root, *user, node).setRawJson(std::move(json));
  co_await task;
  if (task.failed()) {
    engine::LogError(std::string("Ошибка при сохранении данных ") + AssetWord(asset) + ": {0}", task.error().message);
    Call(onComplete, false);
    co_return;
  }
  engine::LogMessage(std::string("Данные ") + AssetWord(asset) + " успешно сохранены.");
  // The account can change, or a new load can begin, during the write. The test keeps this save
  // from altering another account's mark, or from creating an empty one through operator[]. When
  // it holds, the stored pixel count becomes the base for the next pixel save.
  if (asset == CloudSave::Asset::Profile && CloudSave::IsLoadedFor(asset, root, *user))
    Marks().marks[asset].pixels = pixels;
  Call(onComplete, true);
}

// Heads and nickname colours: entry k from stored element k, else owned exactly when k is 0.
template <class Row>
void ApplyOwnedList(std::vector<Row>& rows, const backend::Snapshot& stored, const char* what) {
  // Runs over the local rows, so stored elements beyond them are ignored. A stored flag that can't
  // be read counts as not owned, even for row 0.
  for (size_t k = 0; k < rows.size(); ++k) {
    auto e = stored.child(std::to_string(k));
    if (!e.exists()) {
      rows[k].isPurchased = k == 0;
      continue;
    }
    auto b = CloudSave::ParseBool(e.child("isPurchased").text());
    if (!b) engine::LogWarning("Ошибка в формате данных 'isPurchased' для {0} {1}.", what, k);
    rows[k].isPurchased = b.value_or(false);
  }
}

// A strict read: a present child that is not an integer is reported and read as absent.
int IntOr(const backend::Snapshot& node, const char* key, int fallback) {
  auto c = node.child(key);
  if (!c.exists()) return fallback;
  auto v = CloudSave::ParseInt(c.text());
  if (!v) {
    engine::LogWarning("Ошибка в формате данных '{0}': {1}", key, c.text());
    return fallback;
  }
  return *v;
}

}  // namespace

bool CloudSave::IsLoadedFor(Asset asset, const backend::DatabaseReference& root, const backend::User& user) {
  auto& m = Marks().marks;
  // find leaves the map alone, where operator[] would add a blank mark just by asking.
  auto it = m.find(asset);
  return it != m.end() && it->second.uid == user.uid && it->second.token == TokenOf(root) && !it->second.token.empty();
}

// Accepts optional outer whitespace, one sign and decimal digits within the int range. " -42 "
// gives -42; "", "+", "12.5" and "1 2" give nothing, so callers can tell bad text from a real 0.
std::optional<int> CloudSave::ParseInt(const std::string& text) {
  size_t i = 0, n = text.size();
  while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (n > i && std::isspace(static_cast<unsigned char>(text[n - 1]))) --n;
  if (i == n) return std::nullopt;
  bool neg = false;
  // The sign is consumed by the i++ and compared in the same step, so a plus is skipped and leaves
  // neg false.
  if (text[i] == '-' || text[i] == '+') neg = text[i++] == '-';
  if (i == n) return std::nullopt;
  int64_t v = 0;
  for (; i < n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    v = v * 10 + (text[i] - '0');
    // One past INT_MAX is let through because "-2147483648" needs it before the sign is applied;
    // the check below rejects a positive 2147483648. Testing after each digit also keeps v far
    // from the 64-bit limit, however long the text is.
    if (v > int64_t(INT_MAX) + 1) return std::nullopt;
  }
  if (neg) v = -v;
  if (v < INT_MIN || v > INT_MAX) return std::nullopt;
  return int(v);
}

// Ignores case and drops all whitespace, so " True " reads as true. Other text, such as "1", gives
// nothing, and the callers in this file treat that as not owned.
std::optional<bool> CloudSave::ParseBool(const std::string& text) {
  std::string t;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) t += char(std::tolower(static_cast<unsigned char>(c)));
  if (t == "true") return true;
  if (t == "false") return false;
  return std::nullopt;
}

// Adds in 64 bits and clamps: 2147483647 + 10 stays 2147483647. With b = 0 it narrows a stored
// 64-bit number to int. The sum itself must fit 64 bits.
int CloudSave::SafeAdd(int64_t a, int64_t b) { return int(std::clamp<int64_t>(a + b, INT_MIN, INT_MAX)); }

namespace {
// A text that is not UTF-8 (a name from outside) is saved with U+FFFD instead of making the save throw.
std::string Dump(const engine::Json& j) { return j.dump(-1, ' ', false, engine::Json::error_handler_t::replace); }
}  // namespace

std::string CloudSave::ToJson(const PlayerData& data) { return Dump(ToSavedJson(data)); }
std::string CloudSave::ToJson(const CarDataSO& data) { return Dump(ToSavedJson(data)); }
std::string CloudSave::ToJson(const WeaponDataSO& data) { return Dump(ToSavedJson(data)); }

// ---- whole saves ----

engine::Routine CloudSave::SaveDataCour(PlayerData& data, backend::DatabaseReference root, User user,
                                        Callback onComplete) {
  // The snapshot is taken now: later changes are not part of this save.
  return SaveWhole(Asset::Profile, ToJson(data), "PlayerData", std::move(root), std::move(user), std::move(onComplete),
                   data.availablePixels);
}
engine::Routine CloudSave::SaveDataCour(CarDataSO& data, backend::DatabaseReference root, User user,
                                        Callback onComplete) {
  // As with the profile, the text is built during this call, before the routine can be suspended,
  // so data is not touched later.
  return SaveWhole(Asset::Cars, ToJson(data), "carData", std::move(root), std::move(user), std::move(onComplete));
}
engine::Routine CloudSave::SaveDataCour(WeaponDataSO& data, backend::DatabaseReference root, User user,
                                        Callback onComplete) {
  return SaveWhole(Asset::Weapons, ToJson(data), "WeaponData", std::move(root), std::move(user),
                   std::move(onComplete));
}

// ---- the profile ----

void CloudSave::ApplyProfile(PlayerData& d, const backend::Snapshot& node, const std::string& displayName) {
  // Nothing writes a "NickName" child; the account's display name is the name.
  d.nickName = node.hasChild("NickName") ? node.child("NickName").text() : displayName;

  // Both picks are taken as stored here and checked against their lists at the end.
  d.pickedHeadIndex = IntOr(node, "pickedHeadIndex", 0);
  d.pickedGraffitiIndex = IntOr(node, "pickedGraffitiIndex", 0);

  // When the node has no colours or heads, the local ownership flags stay as they are; missing
  // graffiti instead resets to the first entry only.
  if (node.hasChild("nicknameColors")) ApplyOwnedList(d.nicknameColors, node.child("nicknameColors"), "цвета ника");
  if (node.hasChild("heads")) ApplyOwnedList(d.heads, node.child("heads"), "головы");
  if (node.hasChild("graffiti")) {
    ApplyOwnedList(d.graffiti, node.child("graffiti"), "граффити");
  } else {
    engine::LogWarning("Граффити отсутствуют в данных. Сбрасываем значения.");
    for (size_t k = 0; k < d.graffiti.size(); ++k) d.graffiti[k].isPurchased = k == 0;
  }

  // Must be read before xpToNextLevel, whose fallback is computed from this level.
  d.currentLevel = IntOr(node, "currentLevel", 1);
  d.currentXP = IntOr(node, "currentXP", 0);
  d.xpToNextLevel = IntOr(node, "xpToNextLevel", PlayerData::XpForNextLevel(d.currentLevel));
  d.availablePixels = IntOr(node, "availablePixels", 0);
  d.kills = IntOr(node, "kills", 0);
  d.deaths = IntOr(node, "deaths", 0);

  // Cleared first, or a second load would append the same rewards again.
  d.claimedRewards.clear();
  for (auto& c : node.child("claimedRewards").children()) d.claimedRewards.push_back(c.text());

  // Picks that name no entry are not used (the menu and the wardrobe index the lists with them).
  if (!d.heads.empty() && (d.pickedHeadIndex < 0 || size_t(d.pickedHeadIndex) >= d.heads.size())) {
    engine::LogWarning("Сохранённый индекс головы {0} вне списка; сбрасываем на 0.", d.pickedHeadIndex);
    d.pickedHeadIndex = 0;
  }
  if (!d.graffiti.empty() && (d.pickedGraffitiIndex < 0 || size_t(d.pickedGraffitiIndex) >= d.graffiti.size())) {
    engine::LogWarning("Сохранённый индекс граффити {0} вне списка; сбрасываем на 0.", d.pickedGraffitiIndex);
    d.pickedGraffitiIndex = 0;
  }
}

// data is a reference used after the wait, so the object must outlive the routine. root and user
// are copies, so a change of account meanwhile does not redirect this load.
engine::Routine CloudSave::LoadDataCour(PlayerData& data, backend::DatabaseReference root, User user,
                                        Callback onComplete) {
  if (!user) {
    engine::LogError("Пользователь не авторизован.");
    Call(onComplete, false);
    co_return;
  }
  // From here until Remember, saves of the profile are refused; an error return below leaves it
  // that way.
  Forget(Asset::Profile);
  auto task = UserNode(root, *user, "PlayerData").get();
  co_await task;
  if (task.failed()) {
    engine::LogError("Ошибка при загрузке данных: {0}", task.error().message);
    Call(onComplete, false);
    co_return;
  }
  const backend::Snapshot& node = task.result();
  if (!node.exists()) {
    engine::LogWarning("Нет данных для загрузки. Устанавливаем значения по умолчанию.");
    data.ResetData();
    Remember(Asset::Profile, root, *user, data.availablePixels);  // a new account: its defaults may be saved
    // Reports false although the profile is now marked as loaded: the callback tells whether
    // stored data was found, not whether saving is allowed.
    Call(onComplete, false);
    co_return;
  }
  ApplyProfile(data, node, user->displayName.value_or(""));
  data.CheckLevelUp();
  engine::LogMessage("Данные игрока успешно загружены. Уровень: {0}, опыт: {1}/{2}", data.currentLevel,
                     data.currentXP, data.xpToNextLevel);
  // The pixel count goes into the mark as the base from which the next pixel save measures its
  // change.
  Remember(Asset::Profile, root, *user, data.availablePixels);
  Call(onComplete, true);
}

// The allowance is added, not overwritten: the change since the last load or
// store goes onto the stored value by transaction, so a raise on another
// device (or one whose profile failed to load here) is never lost.
engine::Routine CloudSave::SaveAvailablePixelsCour(PlayerData& data, backend::DatabaseReference root, User user,
                                                   Callback onComplete) {
  if (!user) {
    engine::LogError("Пользователь не авторизован. Сохранение доступных пикселей невозможно.");
    Call(onComplete, false);
    co_return;
  }
  if (!IsLoadedFor(Asset::Profile, root, *user)) {
    engine::LogError("Данные игрока не были загружены для этого аккаунта. Сохранение доступных пикселей отменено.");
    Call(onComplete, false);
    co_return;
  }
  // One pixel save at a time on this client, each adding the change since the
  // one before: two saves in flight would both count the first raise.
  auto turn = CloudTurn::Take();
  co_await engine::Until([&turn] { return turn.ready(); });
  // Checked again because a load may have dropped or replaced the mark during the wait. It also
  // guarantees that the lookup below finds a real entry; a blank one would have base 0 and send
  // the whole allowance as a raise.
  if (!IsLoadedFor(Asset::Profile, root, *user)) {
    engine::LogError("Данные игрока не были загружены для этого аккаунта. Сохранение доступных пикселей отменено.");
    Call(onComplete, false);
    co_return;
  }
  // Example: the mark holds 100 and the profile 130, so change is 30. If another device has raised
  // the cloud to 150, the transaction stores 180. Should the profile reach 135 meanwhile, it ends
  // at 180 + (135 - 130) = 185, the mark becomes 180, and the next save sends the remaining 5.
  const int sent = data.availablePixels;
  // The base is widened before it is negated, since negating INT_MIN as an int would overflow.
  const int change = SafeAdd(sent, -int64_t(Marks().marks[Asset::Profile].pixels));
  auto stored = std::make_shared<std::optional<int>>();
  auto task = UserNode(root, *user, "PlayerData").child("availablePixels").transaction([change, stored](const engine::Json& cur) {
    // A missing value counts as 0 and a number kept as text is accepted. Anything else aborts, so
    // an unreadable value is left in place instead of being replaced.
    std::optional<int> now = cur.is_null() ? 0 : cur.is_number_integer() ? SafeAdd(cur.get<int64_t>(), 0)
                                                                           : ParseInt(cur.is_string() ? cur.get<std::string>() : cur.dump());
    *stored = now;
    if (!now) return backend::TxStep::Abort();
    *stored = SafeAdd(*now, change);
    return backend::TxStep::Commit(**stored);
  });
  co_await task;
  turn.Release();
  // An abort is not a failed task, so both are tested. On either path the profile and the mark
  // stay unchanged, and the same change goes out with the next save.
  if (task.failed() || !task.result().committed) {
    engine::LogError("Ошибка при сохранении доступных пикселей: {0}",
                     task.failed() ? task.error().message : std::string("в облаке не целое число"));
    Call(onComplete, false);
    co_return;
  }
  int pixels = stored->value_or(0);
  // A raise made while this save was out stays local, for the next save.
  data.availablePixels = SafeAdd(pixels, int64_t(data.availablePixels) - sent);
  // If the account changed or a load began meanwhile, the mark is no longer ours to update.
  if (IsLoadedFor(Asset::Profile, root, *user)) Marks().marks[Asset::Profile].pixels = pixels;
  engine::LogMessage("Доступные пиксели ({0}) успешно сохранены.", pixels);
  Call(onComplete, true);
}

engine::Routine CloudSave::TestSave(PlayerData& data, backend::DatabaseReference root, User user, Callback onComplete) {
  if (!user) {
    engine::LogError("Пользователь не авторизован.");
    Call(onComplete, false);
    co_return;
  }
  // Writes to a child of its own, away from the three assets, so it needs neither a load mark nor
  // a turn.
  auto task = root.child("users").child(user->uid).child("Test").set("test");
  co_await task;
  if (task.failed()) {
    engine::LogError("Ошибка при тестовом сохранении: {0}", task.error().message);
    Call(onComplete, false);
    co_return;
  }
  engine::LogMessage("Проверка сохранения прошла успешно.");
  Call(onComplete, true);
}

// ---- cars ----

void CloudSave::ApplyCars(CarDataSO& d, const backend::Snapshot& node) {
  // Cars, tunings, skins and colours are matched by position alone. Reordering the local lists
  // would hand stored ownership to different entries; new ones belong at the end.
  auto cars = node.child("Cars");
  for (size_t i = 0; i < d.Cars.size(); ++i) {
    CarSO* car = d.Cars[i];
    if (!car) continue;
    auto e = cars.child(std::to_string(i));
    size_t slots = car->tunings.size();
    // A car the account has no entry for starts unowned, with the first skin of each tuning,
    // default colours and first picks. The rest of the loop body is skipped because there is
    // nothing stored to read.
    if (!e.exists()) {
      engine::LogMessage("Новая машина обнаружена: " + car->carName + ". Устанавливаем дефолтные значения локально.");
      car->isPurchased = false;
      for (auto& t : car->tunings)
        for (size_t m = 0; m < t.skins.size(); ++m) t.skins[m].isPurchased = m == 0;
      for (auto& c : car->colorCar) {
        c.colorString = ColorText::kDefault;
        c.color = engine::Color::White();
      }
      car->pickedTuningSpriteIndices.assign(slots, 0);
      continue;
    }
    auto owned = e.child("isPurchased");
    if (owned.exists()) {
      auto b = ParseBool(owned.text());
      if (!b) engine::LogWarning("Ошибка в формате данных 'isPurchased' для машины {0}.", i);
      car->isPurchased = b.value_or(false);
    } else {
      car->isPurchased = false;
    }
    d.pickedCar = IntOr(node, "pickedCar", -1);

    if (e.hasChild("pickedTuningSpriteIndices")) {
      auto picks = e.child("pickedTuningSpriteIndices");
      // Sized by the car's tunings and not by the stored list, so there is one pick per slot, and
      // a missing or rejected pick stays 0.
      car->pickedTuningSpriteIndices.assign(slots, 0);
      for (size_t l = 0; l < slots; ++l) {
        auto p = picks.child(std::to_string(l));
        if (!p.exists()) continue;
        auto v = ParseInt(p.text());
        // The conversion to size_t comes after the negative test. With 3 skins, 0 to 2 are
        // accepted, and 3 is logged and left at 0.
        if (!v || *v < 0 || size_t(*v) >= car->tunings[l].skins.size()) {
          engine::LogWarning("Сохранённый индекс тюнинга {0} слота {1} машины {2} вне списка; сбрасываем на 0.", p.text(),
                             l, i);
          continue;
        }
        car->pickedTuningSpriteIndices[l] = *v;
      }
    }
    if (e.hasChild("tunings")) {
      auto tunings = e.child("tunings");
      for (size_t j = 0; j < slots; ++j) {
        auto t = tunings.child(std::to_string(j));
        auto& skins = car->tunings[j].skins;
        for (size_t m = 0; m < skins.size(); ++m) {
          // Skin 0 is owned whatever the cloud says. Others need a stored flag that reads as true,
          // so a missing tuning or skin entry withdraws ownership set locally before.
          if (!t.exists() || m == 0) {
            skins[m].isPurchased = m == 0;  // the stock part is always there
            continue;
          }
          auto s = t.child("skins").child(std::to_string(m)).child("isPurchased");
          skins[m].isPurchased = s.exists() && ParseBool(s.text()).value_or(false);
        }
      }
    }
    if (e.hasChild("colorCar")) {
      auto colours = e.child("colorCar");
      for (size_t k = 0; k < car->colorCar.size(); ++k) {
        auto cs = colours.child(std::to_string(k)).child("colorString");
        // A missing colour leaves the slot as it was.
        if (!cs.exists()) continue;
        auto& slot = car->colorCar[k];
        slot.colorString = cs.text();
        engine::Color parsed;
        // The text is kept even when it can't be parsed, but the colour and the material change
        // only on success, so a bad string does not paint the car.
        if (ColorText::TryParse(slot.colorString, parsed)) {
          slot.color = parsed;
          if (car->materialCar) car->materialCar->SetColor(ColorText::MaterialProperty(int(k)), parsed);
        }
      }
    }
  }
  // -1 means no car is picked and is valid. With 3 cars the range is -1 to 2, so 3 becomes -1.
  if (d.pickedCar < -1 || (d.pickedCar >= 0 && size_t(d.pickedCar) >= d.Cars.size())) {
    engine::LogWarning("Сохранённый индекс машины {0} вне списка; машина не выбрана.", d.pickedCar);
    d.pickedCar = -1;
  }
}

engine::Routine CloudSave::LoadDataCour(CarDataSO& data, backend::DatabaseReference root, User user,
                                        Callback onComplete) {
  if (!user) {
    engine::LogError("Пользователь не авторизован.");
    Call(onComplete, false);
    co_return;
  }
  // Saves of the cars are refused until the load below succeeds.
  Forget(Asset::Cars);
  auto task = UserNode(root, *user, "carData").get();
  co_await task;
  if (task.failed()) {
    engine::LogError("Ошибка при загрузке данных машин: {0}", task.error().message);
    Call(onComplete, false);
    co_return;
  }
  if (!task.result().exists()) {
    engine::LogWarning("Данные машин отсутствуют. Устанавливаем значения по умолчанию.");
    data.SetDefaultCarData();
  } else {
    ApplyCars(data, task.result());
    engine::LogMessage("Данные машин успешно загружены.");
  }
  // Reached with stored data and with defaults alike, so a new account can save its cars. The
  // callback gets true in both cases, unlike the profile load.
  Remember(Asset::Cars, root, *user);
  Call(onComplete, true);
}

// ---- weapons ----

void CloudSave::ApplyWeapons(WeaponDataSO& d, const backend::Snapshot& node) {
  const size_t categories = d.WeaponsCategory.size();
  auto picked = node.child("WeaponPickedIndices");
  if (picked.hasChildren()) {
    std::vector<int> list;
    int pos = 0;
    // Each child must yield exactly one number, because its position is the category. Unreadable
    // text therefore becomes 0 instead of being skipped: "2", "x", "1" gives 2, 0, 1, and not 2,
    // 1.
    for (auto& c : picked.children()) {
      auto v = ParseInt(c.text());
      if (v) {
        engine::LogMessage("WeaponPickedIndex[{0}]: {1}", pos, *v);
        list.push_back(*v);
      } else {
        engine::LogWarning("Ошибка при парсинге WeaponPickedIndex: {0}", c.text());
        list.push_back(0);
      }
      ++pos;
    }
    d.WeaponPickedIndices = std::move(list);
  } else {
    engine::LogWarning("WeaponPickedIndices отсутствует или пустой. Устанавливаем значения по умолчанию.");
    d.WeaponPickedIndices.assign(categories, 0);
  }
  // One pick per category: a list that does not fit the authored categories is fitted to them.
  if (d.WeaponPickedIndices.size() != categories) {
    engine::LogWarning("WeaponPickedIndices: {0} значений на {1} категорий; выравниваем список.",
                       d.WeaponPickedIndices.size(), categories);
    // With 4 categories 2, 0, 1 becomes 2, 0, 1, 0; with 2 categories it becomes 2, 0. The loop
    // below indexes this list by category and relies on the fit.
    d.WeaponPickedIndices.resize(categories, 0);
  }
  // Only ever grown, so that the sprite assignment at the end of the loop has a slot for each
  // category.
  if (d.WeaponPicked.size() < categories) d.WeaponPicked.resize(categories);

  auto stored = node.child("WeaponsCategory");
  for (size_t j = 0; j < categories; ++j) {
    auto& cat = d.WeaponsCategory[j];
    auto c = stored.child(std::to_string(j));
    auto ammo = c.child("storedAmmo");
    if (ammo.exists()) {
      auto v = ParseInt(ammo.text());
      if (!v) engine::LogWarning("Ошибка в формате данных 'storedAmmo' для категории {0}.", j);
      // Missing or unreadable ammo becomes 0, not the count held locally.
      cat.storedAmmo = v.value_or(0);
    } else {
      cat.storedAmmo = 0;
    }
    auto weapons = c.child("weapon");
    for (size_t i = 0; i < cat.weapon.size(); ++i) {
      WeaponSO* w = cat.weapon[i];
      if (!w) continue;
      auto sw = weapons.child(std::to_string(i));
      if (j == 0 && i == 0) {
        w->isPurchased = true;  // bare hands: everybody owns them
      } else {
        auto o = sw.child("isPurchased");
        w->isPurchased = o.exists() && ParseBool(o.text()).value_or(false);
      }
      auto skinPick = sw.child("WeaponSkinPickedIndices");
      if (skinPick.exists()) {
        auto v = ParseInt(skinPick.text());
        if (!v)
          engine::LogWarning("Ошибка в формате данных 'WeaponSkinPickedIndices' для оружия {0} в категории {1}.", i,
                             j);
        w->WeaponSkinPickedIndices = v.value_or(0);
      } else {
        w->WeaponSkinPickedIndices = 0;
      }
      // An index outside this weapon's skins would be used for the sprite lookup further down, so
      // it is corrected before that.
      if (w->WeaponSkinPickedIndices < 0 || size_t(w->WeaponSkinPickedIndices) >= w->skins.size()) {
        engine::LogWarning("Сохранённый индекс скина {0} оружия {1} в категории {2} вне списка; сбрасываем на 0.",
                           w->WeaponSkinPickedIndices, i, j);
        w->WeaponSkinPickedIndices = 0;
      }
      auto skins = sw.child("skins");
      for (size_t k = 0; k < w->skins.size(); ++k) {
        auto e = skins.child(std::to_string(k));
        // Two cases differ: with no entry at all the first skin is owned by default, but an entry
        // without a readable flag means not owned, even for skin 0.
        if (e.exists()) {
          auto o = e.child("isPurchased");
          w->skins[k].isPurchased = o.exists() && ParseBool(o.text()).value_or(false);
        } else {
          w->skins[k].isPurchased = k == 0;
        }
      }
    }
    // A reference, so the correction lands in the list itself. It has to come before GetWeapon,
    // which is given this index.
    int& pick = d.WeaponPickedIndices[j];
    if (pick < 0 || size_t(pick) >= cat.weapon.size()) {
      engine::LogWarning("Сохранённый индекс оружия {0} в категории {1} вне списка; сбрасываем на 0.", pick, j);
      pick = 0;
    }
    const SkinWeapon* skin = nullptr;
    if (WeaponSO* w = d.GetWeapon(int(j), pick)) skin = d.GetSkin(int(j), pick, w->WeaponSkinPickedIndices);
    // Null when the category has no such weapon or the weapon has no such skin, so a sprite from
    // an earlier load does not linger.
    d.WeaponPicked[j] = skin ? skin->skinSprite : nullptr;
  }
}

engine::Routine CloudSave::LoadDataCour(WeaponDataSO& data, backend::DatabaseReference root, User user,
                                        Callback onComplete) {
  if (!user) {
    engine::LogError("Пользователь не авторизован.");
    Call(onComplete, false);
    co_return;
  }
  Forget(Asset::Weapons);
  auto task = UserNode(root, *user, "WeaponData").get();
  co_await task;
  if (task.failed()) {
    engine::LogError("Ошибка при загрузке данных оружия: {0}", task.error().message);
    Call(onComplete, false);
    co_return;
  }
  ApplyWeapons(data, task.result());  // a missing node reads like an empty one
  engine::LogMessage("Данные оружия успешно загружены.");
  // Also reached when the node was missing, which lets a new account save its weapons.
  Remember(Asset::Weapons, root, *user);
  Call(onComplete, true);
}

engine::Routine CloudSave::SaveAmmo(WeaponDataSO& data, backend::DatabaseReference root, User user,
                                    Callback onComplete) {
  if (!user) {
    engine::LogError("Пользователь не авторизован. Сохранение данных невозможно.");
    Call(onComplete, false);
    co_return;
  }
  if (!IsLoadedFor(Asset::Weapons, root, *user)) {
    // Unloaded local counts would overwrite (or wipe) what the account owns.
    engine::LogError("Данные оружия не были загружены для этого аккаунта. Сохранение патронов отменено.");
    Call(onComplete, false);
    co_return;
  }
  // Shares one queue with the other users of CloudTurn, so this write starts after those that took
  // a ticket earlier on this client.
  auto turn = CloudTurn::Take();
  co_await engine::Until([&turn] { return turn.ready(); });
  // Read and write in one transaction: a count stored meanwhile by another
  // device is what the rule compares with.
  struct Verdict {
    // ammo holds the final count for each category; missing and grown hold the indices of those
    // set to 0, for the log.
    std::vector<int> ammo;
    std::vector<size_t> missing, grown;
  };
  auto verdict = std::make_shared<Verdict>();
  // Copied once the turn has come, and the callback keeps its own copy, so each retry compares the
  // same local counts with newer cloud data.
  std::vector<int> local;
  for (auto& cat : data.WeaponsCategory) local.push_back(cat.storedAmmo);
  auto task = UserNode(root, *user, "WeaponData").child("WeaponsCategory").transaction([verdict, local](const engine::Json& cur) {
    *verdict = Verdict{};
    // The node may arrive as an array or as an object with keys "0", "1" and so on, and its shape
    // is kept. Anything else is replaced by an empty object.
    engine::Json v = cur.is_array() || cur.is_object() ? cur : engine::Json::object();
    for (size_t i = 0; i < local.size(); ++i) {
      engine::Json* e;
      // Padding comes before the address is taken, since push_back can move the elements and leave
      // e dangling.
      if (v.is_array()) {
        while (v.size() <= i) v.push_back(engine::Json::object());
        e = &v[i];
      } else {
        // operator[] inserts a null for a missing key; the step below turns it into an object
        // before storedAmmo is written.
        e = &v[std::to_string(i)];
      }
      std::optional<int> stored;
      if (e->is_object() && e->contains("storedAmmo")) {
        const engine::Json& s = (*e)["storedAmmo"];
        // Unreadable text gives nothing and is then handled like a missing count.
        stored = s.is_number_integer() ? std::optional<int>(SafeAdd(s.get<int64_t>(), 0))
                                       : ParseInt(s.is_string() ? s.get<std::string>() : s.dump());
      }
      int ammo = local[i];
      // Ammo may only stay level or fall through this save. With 50 stored and 30 local, 30 is
      // written; with 20 stored and 30 local, the category drops to 0, as it does when nothing is
      // stored.
      if (!stored) {
        verdict->missing.push_back(i);
        ammo = 0;
      } else if (*stored < ammo) {
        verdict->grown.push_back(i);
        ammo = 0;
      }
      verdict->ammo.push_back(ammo);
      // Only a non-object entry is replaced, so the weapons and other members beside storedAmmo
      // survive.
      if (!e->is_object()) *e = engine::Json::object();
      (*e)["storedAmmo"] = ammo;
    }
    // There is no abort path here, so checking the task for failure afterwards is enough.
    return backend::TxStep::Commit(std::move(v));
  });
  co_await task;
  turn.Release();
  if (task.failed()) {
    engine::LogError("Ошибка при сохранении данных патронов: {0}", task.error().message);
    Call(onComplete, false);
    co_return;
  }
  // Logged here and not in the callback, which could run several times and would report attempts
  // that were thrown away.
  for (size_t i : verdict->missing)
    engine::LogWarning("Не удалось получить данные о патронах для категории {0}. Устанавливаем в 0.", i);
  for (size_t i : verdict->grown) engine::LogWarning("Обнаружено увеличение патронов в категории {0}. Обнуляем патроны.", i);
  // The local counts take over the stored ones, including zeros. Both sizes bound the loop because
  // the category list is read again after the wait.
  for (size_t i = 0; i < verdict->ammo.size() && i < data.WeaponsCategory.size(); ++i)
    data.WeaponsCategory[i].storedAmmo = verdict->ammo[i];
  engine::LogMessage("Данные патронов успешно сохранены.");
  Call(onComplete, true);
}

}  // namespace data
