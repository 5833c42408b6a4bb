/*
 * Answers spatial queries over a graph stored as districts, groups and waypoints, and repairs that
 * graph in place on waking. The repair drops missing groups, waypoints and links and orders
 * district corners, but keeps the slots of missing districts, because a district's index is its
 * number. The queries test references themselves, so an object that disappears later is skipped.
 * GetDistrictIndex also depends on the corner repair: a district with swapped corners would
 * contain no point.
 */
#include "world/WaypointManager.h"

#include <limits>
#include <unordered_set>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"

namespace world {

void WaypointManager::Fields(engine::FieldTable<WaypointManager>& t) { t.field("districts", &WaypointManager::districts); }

// Scans every listed waypoint by squared distance, which ranks like true distance without a square
// root. The index returned is that of the district listing the winner, which need not be the
// district containing the position. With no live waypoint the result is null and an empty
// optional.
std::pair<Waypoint*, std::optional<int>> WaypointManager::FindClosestWaypoint(const engine::Vec3& position) const {
  float best = std::numeric_limits<float>::max();
  Waypoint* bestWaypoint = nullptr;
  std::optional<int> bestDistrict;
  for (size_t d = 0; d < districts.size(); ++d) {
    const WaypointDistrict* district = districts[d].get();
    if (!district) continue;
    for (auto& g : district->waypointGroups) {
      const WaypointGroup* group = g.get();
      if (!group) continue;
      for (auto& w : group->waypoints) {
        Waypoint* wp = w.get();
        if (!wp) continue;
        float d2 = engine::SqrMagnitude(wp->position() - position);
        // Strict comparison keeps the first of equals: a waypoint listed in districts 0 and 2
        // reports 0.
        if (best > d2) {
          best = d2;
          bestWaypoint = wp;
          bestDistrict = int(d);
        }
      }
    }
  }
  return {bestWaypoint, bestDistrict};
}

// Where districts overlap or share an edge, the lowest index wins.
int WaypointManager::GetDistrictIndex(const engine::Vec3& position) const {
  for (size_t d = 0; d < districts.size(); ++d)
    if (const WaypointDistrict* district = districts[d].get())
      if (district->Contains(position)) return int(d);
  return -1;
}

// Accepts the -1 of GetDistrictIndex and gives null for it, as for an empty slot.
WaypointDistrict* WaypointManager::District(int index) const {
  if (index < 0 || size_t(index) >= districts.size()) return nullptr;
  return districts[size_t(index)].get();
}

// A waypoint may be listed in several groups; it is returned once, at its first place in listing
// order.
std::vector<Waypoint*> WaypointManager::AllWaypoints() const {
  std::vector<Waypoint*> out;
  std::unordered_set<const Waypoint*> seen;
  for (auto& d : districts)
    if (d)
      for (auto& g : d->waypointGroups)
        if (g)
          for (auto& w : g->waypoints)
            if (Waypoint* wp = w.get(); wp && seen.insert(wp).second) out.push_back(wp);
  return out;
}

void WaypointManager::Awake() { CheckGraph(); }

namespace {

// Drops links to nothing and to the waypoint itself, saying which.
void CheckLinks(Waypoint& wp, std::vector<engine::Ref<Waypoint>>& links, const char* field) {
  // Warnings come before the erase so that the logged indices match the list as it was authored.
  for (size_t i = 0; i < links.size(); ++i) {
    if (!links[i])
      engine::LogWarning("Waypoint '{0}': {1}[{2}] links to nothing; the link is dropped", wp.gameObject().name(), field, i);
    else if (links[i].get() == &wp)
      engine::LogWarning("Waypoint '{0}': {1}[{2}] links to the waypoint itself; the link is dropped",
                         wp.gameObject().name(), field, i);
  }
  std::erase_if(links, [&wp](const engine::Ref<Waypoint>& r) { return !r || r.get() == &wp; });
}

}  // namespace

// Works from the outside in: groups are purged before their waypoints are visited, so the inner
// loops can dereference without further tests.
void WaypointManager::CheckGraph() {
  const std::string& me = gameObject().name();
  size_t count = 0;
  std::unordered_set<const Waypoint*> checked;
  for (size_t d = 0; d < districts.size(); ++d) {
    WaypointDistrict* district = districts[d].get();
    // A missing district keeps its place: the indices of the others are district numbers.
    if (!district) {
      engine::LogWarning("WaypointManager '{0}': district {1} is missing; it is skipped", me, d);
      continue;
    }
    const std::string& dn = district->gameObject().name();
    if (district->PutCornersInOrder())
      engine::LogWarning(
          "WaypointDistrict '{0}': upperLeftCoordinate and downerRightCoordinate are swapped; the corners are put in order",
          dn);
    auto& groups = district->waypointGroups;
    for (size_t g = 0; g < groups.size(); ++g)
      if (!groups[g]) engine::LogWarning("WaypointDistrict '{0}': waypointGroups[{1}] is missing; it is dropped", dn, g);
    std::erase_if(groups, [](const engine::Ref<WaypointGroup>& r) { return !r; });
    for (auto& gr : groups) {
      WaypointGroup* group = gr.get();
      auto& wps = group->waypoints;
      for (size_t i = 0; i < wps.size(); ++i)
        if (!wps[i])
          engine::LogWarning("WaypointGroup '{0}': waypoints[{1}] is missing; it is dropped", group->gameObject().name(), i);
      std::erase_if(wps, [](const engine::Ref<Waypoint>& r) { return !r; });
      for (auto& w : wps) {
        Waypoint* wp = w.get();
        // Counts listings, repeats included, since only zero matters below.
        ++count;
        // A waypoint shared between groups has its links checked once.
        if (!checked.insert(wp).second) continue;
        CheckLinks(*wp, wp->nextWaypoints, "nextWaypoints");
        CheckLinks(*wp, wp->previousWaypoints, "previousWaypoints");
      }
    }
  }
  if (count == 0)
    engine::LogError("WaypointManager '{0}' has no waypoints: nothing can be placed on or find its way along this graph", me);
}

}  // namespace world
