/*
 * Counts a player's kills, deaths and weapon kills on the owner's client and passes the results to
 * the other copies by remote calls. Awake registers the handlers, so it must run before Start,
 * where the owner sends name, account id, colours and tuning. Later each counted kill or death
 * goes out as complete totals through SyncStats, and the favourite weapon goes out as a name that
 * each receiver turns into a picture itself. Keep and Resume carry the owner's counts from one
 * instance to another.
 */
#include "rooms/PlayerStatsHandler.h"

#include <algorithm>

#include "data/CloudDataManager.h"
#include "data/ColorText.h"
#include "data/TextureLoader.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/engine/Texture2D.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"

namespace rooms {

namespace {
// Weapon names come from other phones: the weapon list is small, so a longer
// tally than this is a flood, not a match.
constexpr size_t kMaxCountedWeapons = 256;
}  // namespace

void PlayerStatsHandler::Fields(engine::FieldTable<PlayerStatsHandler>& t) {
  // The strings do not follow when a member is renamed; both have to be changed together.
  t.field("nicknameColor", &PlayerStatsHandler::nicknameColor)
      .field("weaponDataSO", &PlayerStatsHandler::weaponDataSO)
      .field("carDataSO", &PlayerStatsHandler::carDataSO)
      .field("colorsCar", &PlayerStatsHandler::colorsCar)
      .field("spriteDetailCar", &PlayerStatsHandler::spriteDetailCar);
}

// Without a network view this is false, so Start, the kill handlers and AddDeath return before
// they use view_.
bool PlayerStatsHandler::isOwner() const { return view_ && view_->isMine(); }

// Uses the assigned asset, or else looks up the shared instance once and keeps it. The result can
// still be null, so callers check it.
data::WeaponDataSO* PlayerStatsHandler::Weapons() {
  if (!weaponDataSO) weaponDataSO = data::WeaponDataSO::instance();
  return weaponDataSO;
}

// Works like Weapons(): the assigned asset wins, and callers must be ready for null.
data::CarDataSO* PlayerStatsHandler::CarsData() {
  if (!carDataSO) carDataSO = data::CarDataSO::instance();
  return carDataSO;
}

void PlayerStatsHandler::Awake() {
  view_ = GetComponent<net::NetView>();
  if (!view_) {
    engine::LogError("PlayerStatsHandler: no network view on '{0}'", gameObject().name());
    return;
  }
  using R = net::SenderRule;
  // The pictures and the totals are the owner's to publish; the kill credit
  // comes from the victim's phone, never from the killer itself.
  view_->registerRpc("Init_NickName", this, &PlayerStatsHandler::Init_NickName, R::ViewOwner);
  view_->registerRpc("Init_IdAccount", this, &PlayerStatsHandler::Init_IdAccount, R::ViewOwner);
  view_->registerRpc("SetColor", this, &PlayerStatsHandler::SetColor, R::ViewOwner);
  view_->registerRpc("SetTuning", this, &PlayerStatsHandler::SetTuning, R::ViewOwner);
  view_->registerRpc("AddKillRPC", this, &PlayerStatsHandler::AddKillRPC, R::NotViewOwner);
  view_->registerRpc("AddKillWithWeaponRPC", this, &PlayerStatsHandler::AddKillWithWeaponRPC, R::NotViewOwner);
  view_->registerRpc("WeaponNameToSprite", this, &PlayerStatsHandler::WeaponNameToSprite, R::ViewOwner);
  view_->registerRpc("SyncStats", this, &PlayerStatsHandler::SyncStats, R::ViewOwner);
}

void PlayerStatsHandler::Start() {
  if (!isOwner()) return;
  auto& net = net::Client::For(client());
  data::CarDataSO* cars = CarsData();
  // A negative pickedCar means no car to publish: colours and tuning are skipped without an error,
  // while the name still goes out below.
  if (cars && cars->pickedCar >= 0) {
    if (data::CarSO* car = cars->GetCar(cars->pickedCar)) {
      net::Rest<std::string> colors;
      for (const data::ColorCar& c : car->colorCar) colors.push_back(data::ColorText::ToRGBA(c.color));
      // The target includes the sender, so the owner fills its own colorsCar through the same
      // handler as the others.
      view_->rpcReplacing(&PlayerStatsHandler::SetColor, net::Target::AllBuffered, colors);
      // The car number travels with the indices because SetTuning looks the skins up in the
      // receiver's own car list.
      view_->rpcReplacing(&PlayerStatsHandler::SetTuning, net::Target::AllBuffered, car->pickedTuningSpriteIndices,
                          cars->pickedCar);
    } else {
      engine::LogError("PlayerStatsHandler: the picked car {0} is not in the car list", cars->pickedCar);
    }
  }
  // Without a signed-in user id nothing is sent, and so no copy starts a graffiti download.
  if (auto* cloud = data::CloudDataManager::instance(); cloud && cloud->user && !cloud->user->uid.empty())
    view_->rpcReplacing(&PlayerStatsHandler::Init_IdAccount, net::Target::AllBuffered, cloud->user->uid);
  view_->rpcReplacing(&PlayerStatsHandler::Init_NickName, net::Target::AllBuffered, net.nickname(),
                      client().prefs().GetString("NicknameColor", ""));
}

void PlayerStatsHandler::Init_NickName(std::string name, std::string color) {
  nickname = std::move(name);
  data::ColorText::TryParse(color, nicknameColor);
}

void PlayerStatsHandler::Init_IdAccount(std::string id) {
  // A download still running for an earlier id must stop first, or it could finish last and
  // overwrite the newer graffiti.
  StopRoutine(graffitiRoutine_);
  graffitiRoutine_ = StartRoutine(LoadGraffiti(std::move(id)));
}

// The id is taken by value so that it lives in the coroutine's frame while the download is
// awaited.
engine::Routine PlayerStatsHandler::LoadGraffiti(std::string id) {
  auto task = data::TextureLoader::LoadGraffitiOf(id);
  co_await task;
  // A failed or empty download leaves the current graffiti as it is.
  engine::TexturePtr tex = task.failed() ? nullptr : task.result();
  if (!tex) co_return;
  // Filter and wrap modes are set on a copy, which leaves the loader's own texture unchanged.
  auto copy = std::make_shared<engine::Texture2D>(tex->width(), tex->height());
  copy->SetPixels32(tex->GetPixels32());
  copy->filterMode = engine::FilterMode::Point;
  copy->wrapMode = engine::TextureWrapMode::Repeat;
  graffiti = engine::Sprite::FromTexture(copy, {0.5f, 0.5f}, 100.0f);
}

void PlayerStatsHandler::SetColor(net::Rest<std::string> colors) {
  if (colors.size() > colorsCar.size())
    engine::LogWarning("PlayerStatsHandler: {0} car colours for {1} slots; the rest are ignored", colors.size(),
                       colorsCar.size());
  // The shorter list sets the limit: with 2 colours for 3 slots, the third slot keeps its colour.
  for (size_t i = 0; i < colors.size() && i < colorsCar.size(); ++i) data::ColorText::TryParse(colors[i], colorsCar[i]);
}

void PlayerStatsHandler::SetTuning(std::vector<int> tuningIndices, int numberCar) {
  data::CarDataSO* cars = CarsData();
  data::CarSO* car = cars ? cars->GetCar(numberCar) : nullptr;
  if (!car) {
    engine::LogError("PlayerStatsHandler: car number {0} is not in the car list", numberCar);
    return;
  }
  carSprite = car->carSprite;
  // Index i is the tuning slot and its value is the skin within that slot. Once i runs past the
  // car's tunings or the sprite list, every later i would too, so the loop stops.
  for (size_t i = 0; i < tuningIndices.size(); ++i) {
    if (i >= car->tunings.size() || i >= spriteDetailCar.size()) {
      engine::LogWarning("PlayerStatsHandler: tuning slot {0} of car {1} is not there; ignored", i, numberCar);
      break;
    }
    int k = tuningIndices[i];
    const auto& skins = car->tunings[i].skins;
    // A skin index outside the list, such as -1 or 4 of 4 skins, leaves the sprite of that slot as
    // it was.
    if (k >= 0 && k < int(skins.size())) spriteDetailCar[i] = skins[size_t(k)].skinSprite;
  }
}

// Other clients report the kill, but only the owner's copy counts it, so one kill is not added
// once per client.
void PlayerStatsHandler::AddKillRPC(const net::MessageInfo&) {
  if (!isOwner()) return;
  ++kills;
  // Complete totals are sent, not a step of one, so the single buffered call that replaces the
  // older ones is enough for a late joiner.
  view_->rpcReplacing(&PlayerStatsHandler::SyncStats, net::Target::AllBuffered, kills, deaths);
  engine::LogMessage("Kills updated for {0}: {1}", nickname, kills);
}

// Touches only the per-weapon tally and the favourite; the kill total changes in AddKillRPC.
void PlayerStatsHandler::AddKillWithWeaponRPC(std::string weaponName, const net::MessageInfo&) {
  if (!isOwner()) return;
  data::WeaponDataSO* weapons = Weapons();
  // A name that is no weapon skin of ours is not counted (Resolve logs it).
  if (!weapons || !weapons->FindSkin(weaponName)) {
    engine::LogError("PlayerStatsHandler: kill with unknown weapon '{0}' not counted for the favourite",
                     data::WeaponId::Excerpt(weaponName));
    return;
  }
  auto it = weaponKillCount.find(weaponName);
  if (it == weaponKillCount.end()) {
    // At the limit only new names are dropped; weapons already in the map go on counting.
    if (weaponKillCount.size() >= kMaxCountedWeapons) return;
    it = weaponKillCount.emplace(weaponName, 0).first;
    // Each name enters the map and the order list together. The search below walks the list, so a
    // name missing from it could never become the favourite.
    weaponOrder_.push_back(weaponName);
  }
  ++it->second;
  // Highest count; on a tie the weapon counted first stays the favourite.
  std::string best;
  // With rifle 2 and pistol 2, counted in that order, the strict comparison keeps rifle; pistol
  // takes over at 3.
  int bestCount = 0;
  for (const std::string& w : weaponOrder_)
    if (int n = weaponKillCount[w]; n > bestCount) {
      best = w;
      bestCount = n;
    }
  favoriteWeaponName = best;
  // The call below goes to the others only, so the owner sets its own picture here.
  if (const data::SkinWeapon* s = weapons->FindSkin(best)) favoriteWeapon = s->skinSprite;
  view_->rpcReplacing(&PlayerStatsHandler::WeaponNameToSprite, net::Target::OthersBuffered, best);
  engine::LogMessage("Kill added with weapon: " + weaponName + ". Current favorite: " + best);
}

void PlayerStatsHandler::WeaponNameToSprite(std::string weaponName) {
  data::WeaponDataSO* weapons = Weapons();
  const data::SkinWeapon* s = weapons ? weapons->FindSkin(weaponName) : nullptr;
  if (!s) {
    engine::LogError("PlayerStatsHandler: favourite weapon '{0}' names no skin; the picture stays",
                     data::WeaponId::Excerpt(weaponName));
    return;
  }
  favoriteWeapon = s->skinSprite;
}

void PlayerStatsHandler::SyncStats(int updatedKills, int updatedDeaths) {
  // One negative total rejects the pair, so kills and deaths are not updated halfway.
  if (updatedKills < 0 || updatedDeaths < 0) {
    engine::LogError("PlayerStatsHandler: negative totals {0}/{1} refused", updatedKills, updatedDeaths);
    return;
  }
  kills = updatedKills;
  deaths = updatedDeaths;
}

void PlayerStatsHandler::AddDeath() {
  if (!isOwner()) return;
  ++deaths;
  // The owner has already counted the death, so only the others need the call. Kills go along
  // because SyncStats replaces both totals.
  view_->rpcReplacing(&PlayerStatsHandler::SyncStats, net::Target::OthersBuffered, kills, deaths);
  engine::LogMessage("Deaths updated: {0}", deaths);
}

PlayerStatsHandler::Tally PlayerStatsHandler::Keep() const {
  // The values are matched to Tally's fields by position, so a change in their order there must be
  // repeated here.
  return Tally{kills, deaths, weaponKillCount, weaponOrder_, favoriteWeaponName};
}

// Overwrites the current counts instead of adding to them, and sends nothing itself; the totals go
// out with the next counted kill or death.
void PlayerStatsHandler::Resume(const Tally& t) {
  kills = t.kills;
  deaths = t.deaths;
  weaponKillCount = t.weaponKillCount;
  // The order list must come back with the map, since the favourite search sees only weapons in
  // this list.
  weaponOrder_ = t.weaponOrder;
  favoriteWeaponName = t.favoriteWeaponName;
  // The tally holds the favourite only by name, so its picture is looked up again; an unknown name
  // leaves the picture alone.
  if (data::WeaponDataSO* weapons = Weapons(); weapons && !favoriteWeaponName.empty())
    if (const data::SkinWeapon* s = weapons->FindSkin(favoriteWeaponName)) favoriteWeapon = s->skinSprite;
}

}  // namespace rooms
