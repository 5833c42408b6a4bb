/*
 * Runs the death-match clock and shows the results when it ends. The master publishes a start time
 * in the room properties, and each client works out the time left from it and the server time, so
 * no ticking value is sent. Start, onRoomJoined and onRoomPropsChanged are the three chances to
 * get that start time, and startTimer tells that one was accepted. The end comes from Update on
 * the client's own clock or from the master's event, and matchEnded lets just the first of them
 * show the results.
 */
#include "rooms/MatchTimerManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/CloudDataManager.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/net/NetView.h"
#include "rooms/PlayerManager.h"

namespace rooms {

void MatchTimerManager::Fields(engine::FieldTable<MatchTimerManager>& t) {
  t.field("playerManager", &MatchTimerManager::playerManager)
      .field("matchDuration", &MatchTimerManager::matchDuration)
      .field("timerText", &MatchTimerManager::timerText)
      .field("playerCards", &MatchTimerManager::playerCards)
      .field("resultsPanel", &MatchTimerManager::resultsPanel);
}

net::Client& MatchTimerManager::Net() const { return net::Client::For(client()); }

bool MatchTimerManager::DeathMatch() const {
  // Without a PlayerManager the match counts as a death match, so the clock still runs.
  return !playerManager || playerManager->currentMode == gameplay::GameMode::DeathMatch;
}

void MatchTimerManager::Awake() {
  if (!playerManager) playerManager = scene().FindObjectOfType<PlayerManager>();
  // The hook is registered by address in OnEnable and removed by the same address in OnDisable, so
  // hook_ must stay in place while the component is enabled.
  hook_ = [this](uint8_t code, const net::Value& content, int sender) { OnEvent(code, content, sender); };
}

void MatchTimerManager::OnEnable() {
  net::CallbacksComponent::OnEnable();
  Net().addEventHook(&hook_);
}

void MatchTimerManager::OnDisable() {
  Net().removeEventHook(&hook_);
  net::CallbacksComponent::OnDisable();
}

// Sets startTime and startTimer together, and neither for a refused value, so the clock never runs
// on a bad start. An integer is refused too.
bool MatchTimerManager::TakeStartTime(const net::Value& v) {
  double t = 0;
  if (v.isDouble()) t = v.asDouble();
  else if (v.isFloat()) t = v.asFloat();
  else {
    engine::LogError("MatchTimerManager: the room's \"StartTime\" is not a number; the clock waits");
    return false;
  }
  // A NaN or a positive infinity would keep the time left from ever reaching zero, and a negative
  // infinity would end the match at once.
  if (!std::isfinite(t)) {
    engine::LogError("MatchTimerManager: the room's \"StartTime\" is not a finite number; the clock waits");
    return false;
  }
  startTime = t;
  startTimer = true;
  return true;
}

void MatchTimerManager::Start() {
  if (!DeathMatch()) {
    if (timerText) timerText->gameObject().SetActive(false);
    return;
  }
  auto& net = Net();
  if (net.isMaster()) {
    startTime = net.serverTime();
    net.setRoomProps({{kStartTimeKey, net::Value(startTime)}});
    // Set here directly, so the master does not wait for its own property change, which
    // onRoomPropsChanged then ignores.
    startTimer = true;
    return;
  }
  const net::Room* room = net.room();
  const net::Value* v = room ? net::Find(room->props, kStartTimeKey) : nullptr;
  if (v && !v->isNull()) TakeStartTime(*v);
  else engine::LogWarning("StartTime not set yet. Waiting for master client.");
}

void MatchTimerManager::onRoomJoined() {
  // The scene started before the join was confirmed: the room's clock, now that there is one.
  if (startTimer || matchEnded || !DeathMatch()) return;
  auto& net = Net();
  const net::Value* v = net.room() ? net::Find(net.room()->props, kStartTimeKey) : nullptr;
  // A start time already in the room wins even for the master, so joining late does not restart
  // the clock.
  if (v && !v->isNull()) {
    TakeStartTime(*v);
  } else if (net.isMaster()) {
    startTime = net.serverTime();
    net.setRoomProps({{kStartTimeKey, net::Value(startTime)}});
    startTimer = true;
  }
}

void MatchTimerManager::onRoomPropsChanged(const net::Props& changed) {
  // The first accepted start time stands: later changes of the property do not move a running
  // clock or revive an ended match.
  if (startTimer || matchEnded || !DeathMatch()) return;
  const net::Value* v = net::Find(changed, kStartTimeKey);
  if (v && !v->isNull()) TakeStartTime(*v);
}

// Rounds down to whole seconds and stops at zero: 125.9 gives "02:05", -3 gives "00:00". Minutes
// are not wrapped into hours, so 6000 gives "100:00".
std::string MatchTimerManager::FormatRemaining(double remaining) {
  float r = std::max(0.0f, float(remaining));
  int minutes = int(std::floor(r / 60.0f));
  int seconds = int(std::floor(std::fmod(r, 60.0f)));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d", minutes, seconds);
  return buf;
}

void MatchTimerManager::Update() {
  if (!DeathMatch() || !startTimer || matchEnded) return;
  auto& net = Net();
  // With a duration of 300, a start at 1000 and a server time of 1275, 25 seconds are left.
  double remaining = matchDuration - (net.serverTime() - startTime);
  // The master is asked for in each frame, so if the role moves before the room is closed, the new
  // master closes it. roomClosed keeps the requests from repeating.
  if (remaining <= kCloseBeforeEnd && !roomClosed && net.isMaster() && net.room()) {
    net.setRoomOpen(false);
    net.setRoomVisible(false);
    roomClosed = true;
    engine::LogMessage("Room closed 30 seconds before match ends.");
  }
  if (remaining <= 0) {
    EndMatch();
    remaining = 0;
  }
  if (timerText) timerText->SetText(FormatRemaining(remaining));
}

void MatchTimerManager::EndMatch() {
  if (matchEnded) return;
  // Set before the event is raised, because the event goes to all, the sender included, and
  // OnEvent must then find the match already ended.
  matchEnded = true;
  auto& net = Net();
  if (net.isMaster()) net.raiseEvent(EndMatchEventCode, net::Value(), {net::EventTo::All, true});
  ShowResults();
}

void MatchTimerManager::OnEvent(uint8_t code, const net::Value&, int sender) {
  if (code != EndMatchEventCode || matchEnded || !DeathMatch()) return;
  // Only the room's master ends the match for everyone; anyone else's end event is forged.
  if (sender != Net().masterActor()) {
    engine::LogWarning("MatchTimerManager: an end of the match from player {0}, who is not the master, ignored",
                       sender);
    return;
  }
  matchEnded = true;
  ShowResults();
}

bool MatchTimerManager::awarding() const {
  // Finished routines stay in the list, so it is the running state that counts, not the size.
  for (auto& r : awards_)
    if (r.running()) return true;
  return false;
}

// The place counts from 0. Kills times players is paid up to the cap of the place: 12 kills among
// 8 players give 96, while 50 kills give 400, cut to 300 for the winner. The product is taken in
// 64 bits so that it cannot overflow before the cut, and negative input counts as 0.
int MatchTimerManager::Reward(int place, int kills, int players) {
  int cap = place == 0 ? 300 : place == 1 ? 200 : place == 2 ? 100 : 50;
  int64_t r = int64_t(std::max(0, kills)) * int64_t(std::max(0, players));
  return int(std::min<int64_t>(r, cap));
}

void MatchTimerManager::ShowResults() {
  engine::LogMessage("Match has ended for all players!");
  startTimer = false;
  if (timerText) timerText->SetText(FormatRemaining(0));
  auto& net = Net();
  // The players still networked in the room, by view id, so ties place the
  // same on every client: a pooled copy of a character that has gone is not one.
  std::vector<PlayerStatsHandler*> all;
  for (auto* s : scene().FindObjectsOfType<PlayerStatsHandler>(true)) {
    net::NetView* v = s->view();
    if (!v || v->id() == 0 || s->destroyPending() || net.findView(v->id()) != v) continue;
    all.push_back(s);
  }
  std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->view()->id() < b->view()->id(); });
  // Has to be stable and come second, so that equal kills keep the view id order of the first
  // sort.
  std::stable_sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->kills > b->kills; });
  playerStats.assign(all.begin(), all.end());
  const int n = int(all.size());
  data::CloudDataManager* cloud = data::CloudDataManager::instance();
  for (int i = 0; i < int(playerCards.size()); ++i) {
    PlayerCard* card = playerCards[size_t(i)].get();
    if (!card) continue;
    // More cards than players: the spare ones are hidden.
    if (i >= n) {
      card->gameObject().SetActive(false);
      continue;
    }
    PlayerStatsHandler* p = all[size_t(i)];
    int reward = Reward(i, p->kills, n);
    card->SetPlayerCard(p->nickname, p->nicknameColor, p->favoriteWeapon, p->graffiti, p->carSprite,
                        p->spriteDetailCar, p->kills, p->deaths, reward, i + 1);
    // Each client books the award of the player it owns, so the others in the room do not book it
    // again.
    if (p->isOwner() && cloud) {
      awards_.push_back(StartRoutine(cloud->AddXPOnServer(reward)));
      awards_.push_back(StartRoutine(cloud->AddKD(p->kills, p->deaths)));
    }
    card->gameObject().SetActive(true);
  }
  if (resultsPanel) resultsPanel->SetActive(true);
}

}  // namespace rooms
