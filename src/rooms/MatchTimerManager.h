#pragma once
// The death match's clock on every client, from the one start time the
// master publishes ("StartTime", the shared clock): the master closes and
// hides the room 30 s before the end, each client ends once (its own clock
// or the master's end event, whichever comes first) and shows the result
// cards; the client whose own player has a card awards that player.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Fields.h"
#include "platform/engine/Ui.h"
#include "platform/net/CallbacksComponent.h"
#include "platform/net/Client.h"
#include "rooms/PlayerCard.h"
#include "rooms/PlayerStatsHandler.h"

namespace rooms {

class PlayerManager;

class MatchTimerManager : public net::CallbacksComponent {
 public:
  static constexpr uint8_t EndMatchEventCode = 1;
  static constexpr double kCloseBeforeEnd = 30;
  static constexpr const char* kStartTimeKey = "StartTime";

  engine::Ref<PlayerManager> playerManager;
  double matchDuration = 300;
  double startTime = 0;
  bool startTimer = false;
  bool matchEnded = false;
  bool roomClosed = false;
  engine::Ref<engine::Text> timerText;
  std::vector<engine::Ref<PlayerCard>> playerCards;
  // Shown when the match ends; it holds the cards.
  engine::Ref<engine::GameObject> resultsPanel;
  std::vector<engine::Ref<PlayerStatsHandler>> playerStats;  // collected at the end, in place order

  static void Fields(engine::FieldTable<MatchTimerManager>& t);

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnEnable() override;
  void OnDisable() override;
  void onRoomJoined() override;
  void onRoomPropsChanged(const net::Props& changed) override;

  // The remaining time as the clock shows it, "mm:ss".
  static std::string FormatRemaining(double remaining);
  // Reward of place i (from 0) with `kills` kills among n players.
  static int Reward(int place, int kills, int players);

  // The clock ran out here.
  void EndMatch();
  // The end event from the room.
  void OnEvent(uint8_t code, const net::Value& content, int sender);
  void ShowResults();
  // The award of this client's own card is still on its way to the cloud.
  bool awarding() const;

 private:
  bool DeathMatch() const;
  net::Client& Net() const;
  bool TakeStartTime(const net::Value& v);
  net::EventHook hook_;
  std::vector<engine::RoutineHandle> awards_;
};

}  // namespace rooms
