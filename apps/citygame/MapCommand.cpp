// citygame map --out FILE.png [--scene NAME] [--size PIXELS] [--content DIR]
// Draws a scene's city from above, north up: ground, roads, water, ledges and
// buildings (darker when taller), the districts, both waypoint graphs (road
// links with arrow heads along the driving direction), the navigation links,
// weapon pickup spots and traffic spawn spots.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iostream>

#include "Command.h"
#include "platform/engine/Client.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Log.h"
#include "platform/engine/SoftwareRenderer.h"
#include "platform/engine/Texture2D.h"
#include "platform/nav/NavMeshLink.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/StaticGeometry.h"
#include "world/CarSpawnPoint.h"
#include "world/WaypointManager.h"
#include "world/WeaponSpawnManager.h"

namespace {

using engine::Color;
using engine::Vec2;
using engine::Vec3;

// One box collider as it will be painted. BoxFootprint sets the corners and the top; Map adds the
// flags from the object's layer and tag.
struct Footprint {
  std::vector<Vec3> corners;  // convex, in order around
  float top = 0;
  int layer = 0;
  bool water = false, road = false;
};

// The box's outline seen from above, with the height of its top.
// The outline and top of a box from above.
bool BoxFootprint(const physics::BoxCollider& box, Footprint& out) {
  physics::BoxOutline o;
  // On failure the footprint is left untouched and Map skips the box.
  if (!physics::OutlineFromAbove(box, o)) return false;
  out.corners = std::move(o.corners);
  out.top = o.top;
  return true;
}


// Draws the link from a to b with an open arrow head of two strokes. The direction is flattened
// first, so a height difference changes neither the head's size nor its place.
void Arrow(engine::SoftwareRenderer& r, const Vec3& a, const Vec3& b, const Color& c, float head) {
  Vec3 d = b - a;
  d.y = 0;
  float len = glm::length(d);
  // Points that coincide from above have no direction, and normalising would divide by zero.
  if (len < 1e-3f) return;
  d /= len;
  r.DrawLine(a, b, c);
  // The head sits short of b, by 1.5 units or 30% of the length, whichever is less: on a link 10
  // long it is at 8.5, on one 2 long at 1.4.
  Vec3 tip = b - d * std::min(1.5f, len * 0.3f);
  // The direction turned a quarter circle on the ground; each stroke runs back by head and out by
  // half of it.
  Vec3 side(-d.z, 0, d.x);
  r.DrawLine(tip, tip - d * head + side * head * 0.5f, c);
  r.DrawLine(tip, tip - d * head - side * head * 0.5f, c);
}

// The boxes are gathered before anything is painted, because the picture's size and scale come
// from the area they cover. After that, later drawing covers earlier, so the order of the blocks
// decides what stays visible. Returns 2 for bad arguments and 1 when the content, scene or output
// file fails.
int Map(const std::vector<std::string>& raw) {
  citygame::Args args(raw);
  std::string bad;
  if (!args.Check({"--out", "--scene", "--size", "--content"}, bad)) {
    std::cerr << "citygame map: unknown option '" << bad << "'\n";
    return 2;
  }
  std::string out = args.Get("--out");
  if (out.empty()) {
    std::cerr << "citygame map: --out FILE.png is needed\n";
    return 2;
  }
  double size = 0;
  if (!args.GetDouble("--size", 1600, size)) return 2;
  if (size < 64 || size > 8192) {
    std::cerr << "citygame map: --size must be between 64 and 8192 pixels\n";
    return 2;
  }
  auto content = citygame::LoadContentOrReport(args.Get("--content", engine::Content::DefaultDirectory()));
  if (!content) return 1;
  std::string sceneName = args.Get("--scene", "DefaultScene");
  if (!content->SceneJson(sceneName)) {
    std::cerr << "citygame map: no scene named '" << sceneName << "' in the content\n";
    return 1;
  }
  engine::LogSink::SetMinimumLevel(engine::LogLevel::Warning);
  engine::Client client(engine::ClientOptions{"map", 1, "", "", content});
  engine::CurrentClientScope scope(client);
  engine::Scene& scene = client.scene();
  if (!scene.LoadSceneNow(sceneName)) return 1;

  // The boxes, and the ground rectangle they cover.
  std::vector<Footprint> boxes;
  // The bounds start inside out, so the first corner sets both.
  Vec2 lo(1e30f), hi(-1e30f);
  const int water = engine::Layers::NameToLayer("Water");
  for (auto& go : scene.objects()) {
    if (!go || !go->activeInHierarchy()) continue;
    for (auto* bc : go->GetComponents<physics::BoxCollider>()) {
      Footprint f;
      if (!bc->enabled() || !BoxFootprint(*bc, f)) continue;
      f.layer = go->layer();
      f.water = go->layer() == water || go->CompareTag("Water");
      f.road = go->CompareTag("Road");
      // Only boxes widen the bounds; waypoints, links and spots beyond them do not enlarge the
      // picture.
      for (auto& p : f.corners) {
        lo = glm::min(lo, Vec2(p.x, p.z));
        hi = glm::max(hi, Vec2(p.x, p.z));
      }
      boxes.push_back(std::move(f));
    }
  }
  // Without a box the bounds would still be inside out and give no usable scale.
  if (boxes.empty()) {
    std::cerr << "citygame map: scene '" << sceneName << "' has no box colliders to draw\n";
    return 1;
  }
  // The margin keeps outlines off the picture's edge and the span above zero, which the division
  // below needs.
  lo -= Vec2(4.0f);
  hi += Vec2(4.0f);
  Vec2 span = hi - lo;
  // The longer side gets the requested pixels and the other keeps the proportion: 200 by 100 units
  // at 1600 gives 8 pixels a unit and a picture of 1600 by 800.
  float scale = float(size) / std::max(span.x, span.y);
  engine::Texture2D tex(std::max(1, int(span.x * scale)), std::max(1, int(span.y * scale)));
  engine::SoftwareRenderer r(tex, lo, hi);
  const float px = 1.0f / scale;  // one pixel in world units
  r.Clear(Color(0.10f, 0.12f, 0.10f, 1));

  // Water, then the ground, the roads, and everything standing, lowest first.
  std::stable_sort(boxes.begin(), boxes.end(), [](const Footprint& a, const Footprint& b) {
    // A road whose top is above 0.5 ranks as standing, not as road. The colours below use the same
    // limit, so the two must change together. Equal boxes keep their scene order, as the sort is
    // stable.
    auto rank = [](const Footprint& f) { return f.water ? 0 : (f.top <= 0.5f ? (f.road ? 2 : 1) : 3); };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a.top < b.top;
  });
  for (auto& f : boxes) {
    Color c;
    if (f.water)
      c = Color(0.15f, 0.35f, 0.75f, 1);
    else if (f.top <= 0.5f)
      c = f.road ? Color(0.22f, 0.22f, 0.24f, 1) : Color(0.62f, 0.60f, 0.55f, 1);
    else if (f.top < 3.0f)
      c = Color(0.78f, 0.70f, 0.45f, 1);  // ledges, terraces, walls
    else {
      // Shade runs from 0 at a height of 3 to 1 at 15 and above; a top of 9 gives 0.5, and so a
      // red of 0.40.
      float k = engine::Clamp01((f.top - 3.0f) / 12.0f);
      c = Color(0.55f - 0.30f * k, 0.42f - 0.22f * k, 0.36f - 0.18f * k, 1);
    }
    r.FillConvexPolygon(f.corners, c);
    // Only standing boxes get an outline; the modulo joins the last corner to the first.
    if (!f.water && f.top > 0.5f)
      for (size_t i = 0; i < f.corners.size(); ++i)
        r.DrawLine(f.corners[i], f.corners[(i + 1) % f.corners.size()], Color(0.1f, 0.08f, 0.06f, 1));
  }

  auto managers = scene.FindObjectsOfType<world::WaypointManager>();
  // Districts: a light wash and the outline in their colour (each rectangle once: both graphs share them).
  std::vector<std::array<Vec3, 5>> drawn;
  for (auto* m : managers)
    for (auto& d : m->districts)
      if (d) {
        Color c = d->colorGizmos;
        auto o = d->Outline();
        // The comparison is exact, so a rectangle is skipped only when all its points are
        // identical. Drawing it twice would double the faint wash.
        if (std::find(drawn.begin(), drawn.end(), o) != drawn.end()) continue;
        drawn.push_back(o);
        r.FillRect(o[0], o[2], Color(c.r, c.g, c.b, 0.07f));
        // The outline has five points, the last one ending the fourth edge; points 0 and 2 serve
        // as opposite corners for the wash.
        for (int i = 0; i < 4; ++i) r.DrawLine(o[size_t(i)], o[size_t(i + 1)], Color(c.r, c.g, c.b, 0.9f), 3 * px);
      }
  // The graphs: roads as arrows along the driving direction, walks as thin lines.
  for (auto* m : managers) {
    // A graph is taken for roads when its object's name contains "Car", so renaming that object
    // changes how its links are drawn.
    bool roads = m->gameObject().name().find("Car") != std::string::npos;
    Color line = roads ? Color(0.95f, 0.95f, 0.95f, 0.85f) : Color(1.0f, 0.85f, 0.2f, 0.9f);
    for (world::Waypoint* w : m->AllWaypoints()) {
      for (auto& n : w->nextWaypoints)
        if (n) {
          if (roads)
            Arrow(r, w->position(), n->position(), line, 1.2f);
          else
            r.DrawLine(w->position(), n->position(), line);
        }
      // At least two pixels in radius, so that dots stay visible on large scenes: at one pixel a
      // unit the radius is 2, not 0.45.
      r.FillCircle(w->position(), std::max(0.45f, 2 * px), roads ? Color(0.85f, 0.85f, 0.9f, 1) : Color(1, 0.7f, 0, 1));
    }
  }
  for (auto* l : scene.FindObjectsOfType<nav::NavMeshLink>()) {
    auto d = l->WorldData();
    r.DrawLine(d.start, d.end, Color(0.95f, 0.2f, 0.85f, 1), 2 * px);
    // Only the start gets a dot, which shows which way round the link is defined.
    r.FillCircle(d.start, 0.6f, Color(0.95f, 0.2f, 0.85f, 1));
  }
  for (auto* c : scene.FindObjectsOfType<world::CarSpawnPoint>())
    for (auto& set : c->spawnPoint)
      for (auto& p : set.Positions()) r.DrawRect(p - Vec3(1.2f, 0, 1.2f), p + Vec3(1.2f, 0, 1.2f), Color(0.2f, 0.9f, 1, 1), 2 * px);
  for (auto* w : scene.FindObjectsOfType<world::WeaponSpawnManager>())
    for (auto& p : w->AllSpots()) {
      r.FillCircle(p, 1.3f, Color(0.9f, 0.1f, 0.1f, 1));
      r.DrawCircle(p, 1.3f, Color(1, 1, 1, 1), px);
    }

  std::vector<uint8_t> png = tex.EncodeToPNG();
  std::ofstream f(out, std::ios::binary | std::ios::trunc);
  if (!png.empty()) f.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  // Closing flushes what is still buffered, so a write that fails late, as on a full disk, shows
  // in the stream's state only after this. The check must stay below it.
  f.close();
  if (png.empty() || !f) {
    std::cerr << "citygame map: could not write '" << out << "'\n";
    return 1;
  }
  std::cout << "wrote " << out << " (" << tex.width() << " x " << tex.height() << " pixels, " << scale
            << " pixels a metre): ground grey, roads dark, water blue, buildings brown (darker is taller), ledges "
               "sand; districts outlined in their colours; walks yellow, roads white with arrows; navigation links "
               "magenta; weapon spots red; traffic spawn spots cyan\n";
  return 0;
}

citygame::Command kMap("map", "map --out FILE.png [--scene NAME] [--size PIXELS] [--content DIR]", Map);

}  // namespace
