/*
 * Shows kills as rows taken from a fixed pool that Start fills. AddKillFeedEntry moves a row from
 * the pool to the active list, fills it and starts its timer; Retire is the way back, reached
 * either by overflow or by that timer. Each use of a row gets its own number in showing_, which
 * lets a timer tell whether the row still shows the kill it was started for.
 */
#include "rooms/KillFeedManager.h"

#include <algorithm>

#include "data/ColorText.h"
#include "data/WeaponId.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"

namespace rooms {

namespace {
void Paint(engine::Text* text, const std::string& name, const std::string& color) {
  if (!text) return;
  text->SetText(name);
  data::ColorText::TryParse(color, text->color);
}
}  // namespace

void KillFeedEntry::SetEntry(const std::string& killerName, const std::string& killerColor,
                             engine::SpritePtr weaponSprite, const std::string& victimName,
                             const std::string& victimColor) {
  Paint(killerNameText.get(), killerName, killerColor);
  // Assigned even when null, so a reused row does not keep the picture of its previous kill.
  if (weaponSpriteImage) weaponSpriteImage->sprite = std::move(weaponSprite);
  Paint(victimNameText.get(), victimName, victimColor);
}

void KillFeedManager::Fields(engine::FieldTable<KillFeedManager>& t) {
  t.field("killFeedPrefab", &KillFeedManager::killFeedPrefab)
      .field("killFeedContainer", &KillFeedManager::killFeedContainer)
      .field("weaponData", &KillFeedManager::weaponData)
      .field("poolSize", &KillFeedManager::poolSize)
      .field("maxActiveKillFeeds", &KillFeedManager::maxActiveKillFeeds);
}

void KillFeedManager::Start() {
  if (killFeedPrefab.empty()) return;
  for (int i = 0; i < poolSize; ++i) {
    engine::GameObject* go = scene().Instantiate(killFeedPrefab.name, killFeedContainer.get());
    auto* row = go ? go->GetComponent<KillFeedEntry>() : nullptr;
    // A template that fails once would fail for each further row, so filling stops here; rows
    // already made stay usable.
    if (!row) {
      engine::LogError("KillFeedManager: '{0}' gives no KillFeedEntry row", killFeedPrefab.name);
      if (go) scene().Destroy(go);
      return;
    }
    go->SetActive(false);
    killFeedPool.push_back(row);
  }
}

void KillFeedManager::AddKillFeedEntry(const std::string& killerName, const std::string& killerColor,
                                       const std::string& weaponSpriteName, const std::string& victimName,
                                       const std::string& victimColor) {
  // Rows of the pool that went with their objects are no rows.
  while (!killFeedPool.empty() && !killFeedPool.front()) killFeedPool.pop_front();
  // Rows are never created here, so a kill that finds the pool empty is not shown. Overflow below
  // is checked after a row is taken, so it needs a pool larger than maxActiveKillFeeds: with 5 and
  // 5, a sixth kill ends here until a timer returns a row.
  if (killFeedPool.empty()) return;
  engine::SpritePtr picture;
  if (!weaponData) weaponData = data::WeaponDataSO::instance();
  // An identifier that names no skin leaves the row without a picture (Resolve logs it).
  if (const data::SkinWeapon* s = weaponData ? weaponData->FindSkin(weaponSpriteName) : nullptr) picture = s->skinSprite;
  engine::Ref<KillFeedEntry> row = killFeedPool.front();
  killFeedPool.pop_front();
  row->gameObject().SetActive(true);
  row->SetEntry(killerName, killerColor, picture, victimName, victimColor);
  row->transform().SetAsFirstSibling();
  // The newest row goes to the back, so the front is the oldest and the one overflow retires,
  // although on screen the newest is the first sibling.
  activeKillFeeds.push_back(row);
  uint64_t showing = ++nextShowing_;
  showing_[row.get()] = showing;
  if (int(activeKillFeeds.size()) > maxActiveKillFeeds) Retire(activeKillFeeds.front().get());
  StartRoutine(RetireLater(row, showing));
}

void KillFeedManager::Retire(KillFeedEntry* row) {
  auto it = std::find_if(activeKillFeeds.begin(), activeKillFeeds.end(),
                         [row](const engine::Ref<KillFeedEntry>& r) { return r.get() == row; });
  // A row that is no longer active is left alone, so it cannot enter the pool twice.
  if (it == activeKillFeeds.end()) return;
  // Copied before the erase, which invalidates the iterator.
  engine::Ref<KillFeedEntry> ref = *it;
  activeKillFeeds.erase(it);
  showing_.erase(row);
  // A row whose object is gone leaves the active list but does not return to the pool.
  if (!ref) return;
  ref->gameObject().SetActive(false);
  killFeedPool.push_back(ref);
}

engine::Routine KillFeedManager::RetireLater(engine::Ref<KillFeedEntry> row, uint64_t showing) {
  co_await engine::Wait(kShowSeconds);
  if (!row) co_return;
  auto it = showing_.find(row.get());
  // Overflow may have retired the row early and a later kill reused it. If this timer began with
  // showing 1 and the row now carries 4, the numbers differ and the newer kill keeps its full
  // time.
  if (it != showing_.end() && it->second == showing) Retire(row.get());
}

}  // namespace rooms
