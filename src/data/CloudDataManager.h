#pragma once
#include <optional>

#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "platform/backend/Database.h"
#include "platform/backend/User.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Routine.h"

namespace data {

// The one holder every scene reaches for the signed-in account: the user and
// the database root (set by the account code), and the writes that happen
// outside the menus: the experience award with its level-up toasts, the kill
// and death totals, and the ammo save. Survives scene loads; a second copy
// removes itself. The award, the totals and the ammo save are database
// transactions, so each amount counts once even from two devices at a time;
// on one client they also take turns (CloudTurn), in the order started.
class CloudDataManager : public engine::Component {
 public:
  std::optional<backend::User> user;
  backend::DatabaseReference DBreference;
  PlayerData* playerData = nullptr;
  WeaponDataSO* weaponDataSO = nullptr;

  // The current client's surviving holder, or null.
  static CloudDataManager* instance();

  // Start these on a host component of the caller's own.
  engine::Routine AddXPOnServer(int amount);
  engine::Routine AddKD(int kills, int deaths);
  // Starts SaveAmmoCour on the holder itself.
  void SaveAmmo();
  engine::Routine SaveAmmoCour();

  void Awake() override;

  static void Fields(engine::FieldTable<CloudDataManager>& t);

 private:
  PlayerData* Profile();
  WeaponDataSO* Weapons();
};

}  // namespace data
