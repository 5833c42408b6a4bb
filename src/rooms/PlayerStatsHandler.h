#pragma once
// One player's match statistics, on the character's own network view, so
// every client holds one per player: what that player's result card shows.
// The owner counts kills, deaths and the favourite weapon and publishes them;
// the pictures (nickname colour, graffiti, picked car) travel once at start.
// Everything is buffered replace-latest, so a late joiner gets the latest of
// each call and the room's buffer does not grow with the kills.
#include <map>
#include <string>
#include <vector>

#include "data/CarDataSO.h"
#include "data/WeaponDataSO.h"
#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Sprite.h"
#include "platform/net/RpcArgs.h"
#include "platform/net/Types.h"

namespace net {
class NetView;
}

namespace rooms {

class PlayerStatsHandler : public engine::Component {
 public:
  std::string nickname;
  engine::Color nicknameColor = engine::Color::White();
  int kills = 0, deaths = 0;
  data::WeaponDataSO* weaponDataSO = nullptr;
  std::map<std::string, int> weaponKillCount;  // owner only
  std::string favoriteWeaponName;               // owner only
  engine::SpritePtr favoriteWeapon;
  engine::SpritePtr graffiti;
  data::CarDataSO* carDataSO = nullptr;
  engine::SpritePtr carSprite;
  std::vector<engine::Color> colorsCar;
  std::vector<engine::SpritePtr> spriteDetailCar;

  // What the owner counted, kept across a dropped link and taken up again.
  struct Tally {
    int kills = 0, deaths = 0;
    std::map<std::string, int> weaponKillCount;
    std::vector<std::string> weaponOrder;
    std::string favoriteWeaponName;
  };
  Tally Keep() const;
  void Resume(const Tally& t);

  static void Fields(engine::FieldTable<PlayerStatsHandler>& t);

  void Awake() override;
  void Start() override;

  // Remote calls.
  void Init_NickName(std::string name, std::string color);
  void Init_IdAccount(std::string id);
  void SetColor(net::Rest<std::string> colors);
  void SetTuning(std::vector<int> tuningIndices, int numberCar);
  void AddKillRPC(const net::MessageInfo& info);
  void AddKillWithWeaponRPC(std::string weaponName, const net::MessageInfo& info);
  void WeaponNameToSprite(std::string weaponName);
  void SyncStats(int updatedKills, int updatedDeaths);

  // The owner's death routine: one more death, when an attacker killed it.
  void AddDeath();

  bool isOwner() const;
  net::NetView* view() const { return view_; }
  // The graffiti download still running (tests wait on it).
  bool loadingGraffiti() const { return graffitiRoutine_.running(); }

 private:
  engine::Routine LoadGraffiti(std::string id);
  data::WeaponDataSO* Weapons();
  data::CarDataSO* CarsData();
  net::NetView* view_ = nullptr;
  std::vector<std::string> weaponOrder_;  // weapons in the order first counted, for ties
  engine::RoutineHandle graffitiRoutine_;
};

}  // namespace rooms
