/*
 * Keeps kill counts in the room properties and mirrors them as rows on the screen. UpdateKillCount
 * leads to Increment, which writes the property but touches no row; the rows follow when
 * onRoomPropsChanged reports the new value. Start, onRoomJoined and a delayed call after a player
 * enters read the whole set again through RefreshFromRoom. Both ways end in ShowCount, which finds
 * or makes the row, and then in SortAndPlace, which orders the rows and hides those past
 * maxEntries.
 */
#include "rooms/KillLeaderboardManager.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/net/Client.h"

namespace rooms {

void KillLeaderboardManager::Fields(engine::FieldTable<KillLeaderboardManager>& t) {
  t.field("playerStatsPrefab", &KillLeaderboardManager::playerStatsPrefab)
      .field("leaderboardContainer", &KillLeaderboardManager::leaderboardContainer)
      .field("maxEntries", &KillLeaderboardManager::maxEntries);
}

std::optional<std::string> KillLeaderboardManager::NameOf(const std::string& key) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "kills:Ann" gives "Ann", "scene" gives nothing.
  if (key.rfind(kKeyPrefix, 0) != 0) return std::nullopt;
  return key.substr(std::char_traits<char>::length(kKeyPrefix));
}

std::optional<int> KillLeaderboardManager::CountOf(const std::string& key, const net::Value& v) {
  if (!v.isInt32()) {
    engine::LogError("KillLeaderboardManager: the room's count '{0}' is not a whole number; ignored", key);
    return std::nullopt;
  }
  // Any player may write the room's counts; a count below zero is none.
  if (v.asInt() < 0) {
    engine::LogError("KillLeaderboardManager: the room's count '{0}' is negative; ignored", key);
    return std::nullopt;
  }
  return int(v.asInt());
}

void KillLeaderboardManager::Start() { RefreshFromRoom(); }

void KillLeaderboardManager::UpdateKillCount(const std::string& playerName) { Increment(playerName, 1); }

void KillLeaderboardManager::Increment(std::string playerName, int attempt) {
  auto& net = net::Client::For(client());
  const net::Room* room = net.room();
  if (!room) return;
  std::string key = KeyOf(playerName);
  const net::Value* cur = net::Find(room->props, key);
  int now = 0;
  if (cur && !cur->isNull()) {
    // A value that is no count is taken as none, and replaced.
    if (auto n = CountOf(key, *cur)) now = *n;
  }
  // A count already at the top (a peer may have set it there) stays there.
  if (now == std::numeric_limits<int32_t>::max()) {
    engine::LogError("KillLeaderboardManager: the count of '{0}' is at its largest; the kill is not added", playerName);
    return;
  }
  // The write depends on the value read above: with 3 stored, it asks for 4 on condition that the
  // room still holds 3. A missing key is expected as a null value and a malformed one just as it
  // stands, so both can be replaced.
  net::Props expected{{key, cur ? *cur : net::Value()}};
  net::Props next{{key, net::Value(int32_t(now + 1))}};
  // The answer may come after this component is gone, so the callback holds a Ref and tests it
  // before use.
  engine::Ref<KillLeaderboardManager> self = this;
  net.setRoomProps(next, &expected, [self, playerName, attempt](bool ok) {
    if (ok || !self) return;
    // Another kill of the same player landed first: count on top of it.
    if (attempt >= kMaxAttempts) {
      engine::LogError("KillLeaderboardManager: the kill of '{0}' could not be counted", playerName);
      return;
    }
    // Starts over from the property as it is by then, not from the old number. Attempts count from
    // 1, so the 32nd refusal is the last.
    self->Increment(playerName, attempt + 1);
  });
}

void KillLeaderboardManager::RefreshFromRoom() {
  const net::Room* room = net::Client::For(client()).room();
  if (!room || room->props.empty()) return;
  std::vector<std::pair<std::string, int>> counts;
  for (auto& [key, v] : room->props) {
    auto name = NameOf(key);
    if (!name) continue;
    if (auto n = CountOf(key, v)) counts.emplace_back(*name, *n);
  }
  // Sorting before the cut keeps the best counts: with maxEntries 6 and ten killers, the four
  // lowest get no row here.
  std::stable_sort(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second > b.second; });
  for (size_t i = 0; i < counts.size() && int(i) < maxEntries; ++i) ShowCount(counts[i].first, counts[i].second);
}

void KillLeaderboardManager::onRoomPropsChanged(const net::Props& changed) {
  for (auto& [key, v] : changed) {
    auto name = NameOf(key);
    // A null value carries no count, so a row already on the screen keeps its last number.
    if (!name || v.isNull()) continue;
    if (auto n = CountOf(key, v)) ShowCount(*name, *n);
  }
}

void KillLeaderboardManager::onPlayerEntered(const net::Player& p) {
  engine::LogMessage("Player " + p.nickname + " joined. Sending leaderboard data...");
  // Sends nothing itself: this client reads the room's counts again half a second later.
  StartRoutine(RefreshLater());
}

engine::Routine KillLeaderboardManager::RefreshLater() {
  co_await engine::Wait(0.5f);
  RefreshFromRoom();
}

void KillLeaderboardManager::ShowCount(const std::string& name, int kills) {
  if (!leaderboardContainer) {
    engine::LogError("Leaderboard container is not set.");
    return;
  }
  auto it = playerStatsEntries.find(name);
  // A name can still be in the map after its row was destroyed; the empty Ref then leads to a new
  // row that takes over the entry.
  if (it != playerStatsEntries.end() && it->second) {
    it->second->UpdateKills(kills);
  } else {
    engine::GameObject* go = scene().Instantiate(playerStatsPrefab.name, leaderboardContainer.get());
    auto* row = go ? go->GetComponent<PlayerStatsEntry>() : nullptr;
    if (!row) {
      engine::LogError("KillLeaderboardManager: '{0}' gives no PlayerStatsEntry row", playerStatsPrefab.name);
      if (go) scene().Destroy(go);
      return;
    }
    row->SetStats(name, kills);
    playerStatsEntries[name] = row;
    sortedEntries.push_back(row);
  }
  SortAndPlace();
}

void KillLeaderboardManager::SortAndPlace() {
  // Must come before the sort, whose comparison dereferences both rows.
  std::erase_if(sortedEntries, [](const engine::Ref<PlayerStatsEntry>& r) { return !r; });
  // Equal counts by name, so every client shows the same order.
  std::sort(sortedEntries.begin(), sortedEntries.end(), [](const auto& a, const auto& b) {
    if (a->Kills != b->Kills) return a->Kills > b->Kills;
    std::string na = a->playerNameText ? a->playerNameText->text : "", nb = b->playerNameText ? b->playerNameText->text : "";
    return na < nb;
  });
  for (size_t i = 0; i < sortedEntries.size(); ++i) {
    PlayerStatsEntry* row = sortedEntries[i].get();
    bool shown = int(i) < maxEntries;
    row->gameObject().SetActive(shown);
    // Indices are given in ascending order, so placing a later row does not push an earlier one
    // out of its place.
    if (shown) row->transform().SetSiblingIndex(int(i));
  }
}

std::vector<PlayerStatsEntry*> KillLeaderboardManager::Shown() const {
  std::vector<PlayerStatsEntry*> out;
  for (auto& r : sortedEntries)
    if (r && r->gameObject().activeSelf()) out.push_back(r.get());
  return out;
}

}  // namespace rooms
