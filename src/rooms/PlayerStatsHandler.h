#pragma once
// Stand-in until the match statistics arrive: the calls the death routine
// makes, counted on the character's view.
#include <map>
#include <string>

#include "platform/engine/Component.h"
#include "platform/net/NetView.h"

namespace rooms {

class PlayerStatsHandler : public engine::Component {
 public:
  int kills = 0, deaths = 0;                 // stand-in
  std::map<std::string, int> killsByWeapon;  // stand-in

  void Awake() override {
    if (auto* v = GetComponent<net::NetView>()) {
      v->registerRpc("AddKillRPC", this, &PlayerStatsHandler::AddKillRPC);
      v->registerRpc("AddKillWithWeaponRPC", this, &PlayerStatsHandler::AddKillWithWeaponRPC);
    }
  }
  void AddDeath() { ++deaths; }
  void AddKillRPC() { ++kills; }
  void AddKillWithWeaponRPC(std::string weaponName) { ++killsByWeapon[weaponName]; }
};

}  // namespace rooms
