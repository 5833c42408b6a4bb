#pragma once
// The cloud copy of the three inventory assets under users/<uid>/: each saves
// itself whole as one JSON text and loads back field by field, entry by entry
// with the same index as the authored lists. Every routine takes the database
// root, the signed-in user (or nothing) and a completion callback (may be
// empty): true when done, false for no user or a failed request (and, for the
// profile, a missing node).
//
// Two guards the plain algorithm lacks:
//  - a whole save (and the ammo save) writes an asset only when it was loaded
//    for that same sign-in: a load that failed leaves local defaults behind,
//    and writing them would wipe the account;
//  - the read-modify-write sequences (the ammo save and the pixel save here,
//    the experience award and the kill totals of CloudDataManager) are
//    database transactions that re-run on newer data, so each amount counts
//    once even from two devices; on one client they also take turns
//    (CloudTurn). The pixel save adds the change since the last load or store.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "data/CarDataSO.h"
#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "platform/backend/Database.h"
#include "platform/backend/Snapshot.h"
#include "platform/backend/User.h"
#include "platform/engine/Routine.h"

namespace data {

// One at a time per client, in the order asked.
class CloudTurn {
 public:
  struct Queue;
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& o) noexcept;
    Ticket& operator=(Ticket&& o) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { Release(); }
    bool ready() const;
    // Ends the turn (also on destruction, e.g. when the routine holding it dies).
    void Release();

   private:
    friend class CloudTurn;
    std::shared_ptr<Queue> q_;
    uint64_t number_ = 0;
  };
  // A place in the current client's queue; co_await Until(ready) before the reads.
  static Ticket Take();
};

class CloudSave {
 public:
  CloudSave() = delete;
  using Callback = std::function<void(bool)>;
  using User = std::optional<backend::User>;

  static engine::Routine SaveDataCour(PlayerData& data, backend::DatabaseReference root, User user, Callback onComplete);
  static engine::Routine SaveDataCour(CarDataSO& data, backend::DatabaseReference root, User user, Callback onComplete);
  static engine::Routine SaveDataCour(WeaponDataSO& data, backend::DatabaseReference root, User user,
                                      Callback onComplete);
  static engine::Routine LoadDataCour(PlayerData& data, backend::DatabaseReference root, User user, Callback onComplete);
  static engine::Routine LoadDataCour(CarDataSO& data, backend::DatabaseReference root, User user, Callback onComplete);
  static engine::Routine LoadDataCour(WeaponDataSO& data, backend::DatabaseReference root, User user,
                                      Callback onComplete);
  static engine::Routine SaveAvailablePixelsCour(PlayerData& data, backend::DatabaseReference root, User user,
                                                 Callback onComplete);
  // Stored ammo may fall or stay, never grow through this save; a local count
  // above the stored one is taken as tampering and wiped.
  static engine::Routine SaveAmmo(WeaponDataSO& data, backend::DatabaseReference root, User user, Callback onComplete);
  static engine::Routine TestSave(PlayerData& data, backend::DatabaseReference root, User user, Callback onComplete);

  // The JSON a whole save writes.
  static std::string ToJson(const PlayerData& data);
  static std::string ToJson(const CarDataSO& data);
  static std::string ToJson(const WeaponDataSO& data);

  // The per-field load rules on a present (or, for weapons, possibly absent) node.
  static void ApplyProfile(PlayerData& data, const backend::Snapshot& node, const std::string& displayName);
  static void ApplyCars(CarDataSO& data, const backend::Snapshot& node);
  static void ApplyWeapons(WeaponDataSO& data, const backend::Snapshot& node);

  // Text of a stored value as an integer; nothing when it is not one (or out of the int range).
  static std::optional<int> ParseInt(const std::string& text);
  static std::optional<bool> ParseBool(const std::string& text);
  // a + b held within the int range.
  static int SafeAdd(int64_t a, int64_t b);

  // Whether an asset's last load for the current sign-in of this client succeeded.
  enum class Asset { Profile, Cars, Weapons };
  static bool IsLoadedFor(Asset asset, const backend::DatabaseReference& root, const backend::User& user);
};

}  // namespace data
