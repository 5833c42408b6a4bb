/*
 * Builds a tiled Detour navigation mesh from triangles and solid boxes with Recast, and answers
 * nearest-point and path queries on it. Build checks the settings, sizes a tile grid and lays out
 * boxes and links; those inputs form a byte key under which finished tiles are found or built on
 * several threads. The tiles are then copied into the mesh, and a query object is set up over it.
 * A polygon's flags hold its public area as one bit, while its Detour area index picks a cost, so
 * area masks and link costs stay independent.
 */
#include "platform/nav/NavMesh.h"

#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "platform/nav/NavMeshInternal.h"
#include "platform/nav/NavTileCache.h"

namespace nav {

const char* ToString(NavMeshPathStatus s) {
  switch (s) {
    case NavMeshPathStatus::PathComplete: return "PathComplete";
    case NavMeshPathStatus::PathPartial: return "PathPartial";
    case NavMeshPathStatus::PathInvalid: return "PathInvalid";
  }
  return "?";
}

float NavMeshPath::Length() const {
  float d = 0;
  // Starts at the second corner, so a path with no corner or just one has length 0.
  for (size_t i = 1; i < corners.size(); ++i) d += glm::length(corners[i] - corners[i - 1]);
  return d;
}

// ---- mesh data --------------------------------------------------------------

NavMeshData::NavMeshData() {
  // A cost of 1 makes travel cost equal to distance until an area or link is given another.
  for (float& c : areaCost) c = 1.0f;
}

NavMeshData::~NavMeshData() {
  // The query refers to the mesh, so it goes first. Both calls accept null, which a build that
  // failed midway leaves behind.
  dtFreeNavMeshQuery(query);
  dtFreeNavMesh(mesh);
}

dtQueryFilter NavMeshData::Filter(int areaMask) const {
  dtQueryFilter f;
  // Detour's polygon flags are 16 bits wide, so higher mask bits are dropped: a mask of -1 becomes
  // 0xFFFF and admits all 16 flags.
  f.setIncludeFlags(static_cast<unsigned short>(uint32_t(areaMask) & 0xFFFFu));
  f.setExcludeFlags(0);
  // Runs over Detour's whole area range, not just the public areas, because links with their own
  // cost use indices from kFirstCostArea up.
  for (int a = 0; a < DT_MAX_AREAS; ++a) f.setAreaCost(a, areaCost[a]);
  return f;
}

Vec3 NavMeshData::Extents() const {
  // These are half sizes: an agent 3 units tall is searched for 3 up and 3 down, but a short one
  // still gets 2.
  return Vec3(2.0f, std::max(2.0f, settings.agentHeight), 2.0f);
}

dtPolyRef NavMeshData::Nearest(const Vec3& p, const Vec3& halfExtents, const dtQueryFilter& filter,
                               Vec3* nearest) const {
  if (!query || !engine::IsFinite(p)) return 0;
  float c[3], e[3], n[3];
  ToArr(p, c);
  ToArr(halfExtents, e);
  dtPolyRef ref = 0;
  // The search also succeeds when no polygon lies in the box and then leaves ref at 0, so both
  // results are tested.
  if (dtStatusFailed(query->findNearestPoly(c, e, &filter, &ref, n)) || !ref) return 0;
  if (nearest) *nearest = ToVec(n);
  return ref;
}

int NavMeshData::PublicArea(dtPolyRef ref) const {
  unsigned short flags = 0;
  if (!mesh || dtStatusFailed(mesh->getPolyFlags(ref, &flags))) return kWalkableArea;
  // The area is read from the flag bits and not from Detour's area index, because a link with its
  // own cost has an index that is no public area. The lowest set bit wins.
  for (int a = 0; a < kMaxAreas; ++a)
    if (flags & (1u << a)) return a;
  return kWalkableArea;
}

// ---- building ---------------------------------------------------------------

namespace {

class BuildContext : public rcContext {
 public:
  explicit BuildContext(std::vector<std::string>& out) : rcContext(true), out_(out) { enableTimer(false); }

 protected:
  void doLog(const rcLogCategory category, const char* msg, const int len) override {
    // Recast's progress and warning messages are dropped; errors end up among the build's
    // warnings.
    if (category == RC_LOG_ERROR) out_.push_back("navigation build: " + std::string(msg, size_t(std::max(0, len))));
  }

 private:
  std::vector<std::string>& out_;
};

struct Tri {
  Vec3 a, b, c;
  Vec3 mn, mx;
};

struct MarkVolume {
  std::vector<float> footprint;  // (x, 0, z) per corner, convex, in order
  Vec3 mn, mx;
  float hmin, hmax;
};

// Convex hull in x-z of a point set (monotone chain), counter-clockwise.
std::vector<Vec3> HullXZ(std::vector<Vec3> pts) {
  // The chain needs points ordered by x, then z. This also puts corners that differ only in height
  // next to each other, so the duplicates can be popped.
  std::sort(pts.begin(), pts.end(), [](const Vec3& a, const Vec3& b) { return a.x < b.x || (a.x == b.x && a.z < b.z); });
  auto cross = [](const Vec3& o, const Vec3& a, const Vec3& b) {
    return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
  };
  // A point can be pushed once by the lower chain and once by the upper one, so twice the input
  // size is enough room.
  std::vector<Vec3> h(pts.size() * 2);
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], pts[i]) <= 1e-7f) --k;
    h[k++] = pts[i];
  }
  // Walks back for the other half of the hull. The limit t keeps this pass from popping points of
  // the finished lower chain.
  for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], pts[i - 1]) <= 1e-7f) --k;
    h[k++] = pts[i - 1];
  }
  // The walk ends on the point it began with, so the last entry is dropped. The eight corners of
  // an upright box come out as four points.
  h.resize(k > 1 ? k - 1 : k);
  return h;
}

// Owns the intermediate results of one tile, so that each early return in BuildTile frees whatever
// had been allocated by then.
struct RecastTile {
  rcHeightfield* solid = nullptr;
  rcCompactHeightfield* chf = nullptr;
  rcContourSet* cset = nullptr;
  rcPolyMesh* pmesh = nullptr;
  rcPolyMeshDetail* dmesh = nullptr;
  ~RecastTile() {
    rcFreeHeightField(solid);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(cset);
    rcFreePolyMesh(pmesh);
    rcFreePolyMeshDetail(dmesh);
  }
};

// Parallel arrays in the layout Detour reads: six floats in verts for each link (start, then end)
// and one entry per link in the others.
struct LinkArrays {
  std::vector<float> verts, rad;
  std::vector<unsigned short> flags;
  std::vector<unsigned char> areas, dir;
  std::vector<unsigned int> ids;
  int count() const { return int(rad.size()); }
};

// Compares x and z only, as tiles span the full height. Boxes that merely touch count as
// overlapping.
bool Overlaps(const Vec3& amn, const Vec3& amx, const float* bmn, const float* bmx) {
  return amn.x <= bmx[0] && amx.x >= bmn[0] && amn.z <= bmx[2] && amx.z >= bmn[2];
}

// One tile's Recast pipeline. Returns Detour tile data (owned by the caller) or null when empty.
unsigned char* BuildTile(BuildContext& ctx, const rcConfig& base, int tx, int ty, const float* meshMin,
                         const std::vector<Tri>& tris, const std::vector<MarkVolume>& volumes, const LinkArrays& links,
                         const NavBuildSettings& s, int& dataSize, int& polyCount, std::vector<std::string>& warnings) {
  rcConfig cfg = base;
  const float tcs = float(cfg.tileSize) * cfg.cs;
  cfg.bmin[0] = meshMin[0] + float(tx) * tcs;
  cfg.bmin[2] = meshMin[2] + float(ty) * tcs;
  cfg.bmax[0] = cfg.bmin[0] + tcs;
  cfg.bmax[2] = cfg.bmin[2] + tcs;
  // The bounds before padding are kept, because the finished tile must cover exactly its own
  // square.
  float tileMin[3] = {cfg.bmin[0], cfg.bmin[1], cfg.bmin[2]};
  float tileMax[3] = {cfg.bmax[0], cfg.bmax[1], cfg.bmax[2]};
  // The padding lets erosion and region building see the geometry just past the edge, so that
  // neighbouring tiles agree there. A border of 5 cells of 0.3 adds 1.5 units on each side.
  const float border = float(cfg.borderSize) * cfg.cs;
  cfg.bmin[0] -= border;
  cfg.bmin[2] -= border;
  cfg.bmax[0] += border;
  cfg.bmax[2] += border;

  std::vector<float> verts;
  std::vector<int> idx;
  for (const Tri& t : tris) {
    // A triangle that crosses a tile edge is given to each tile whose padded square it touches.
    if (!Overlaps(t.mn, t.mx, cfg.bmin, cfg.bmax)) continue;
    // Corners are not shared between triangles, so each one adds three vertices and its indices
    // simply count up from here.
    int i0 = int(verts.size() / 3);
    for (const Vec3* p : {&t.a, &t.b, &t.c}) {
      verts.push_back(p->x);
      verts.push_back(p->y);
      verts.push_back(p->z);
    }
    idx.push_back(i0);
    idx.push_back(i0 + 1);
    idx.push_back(i0 + 2);
  }
  // A tile without geometry is normal in a sparse level, so it gives no warning.
  if (idx.empty()) return nullptr;
  const int nv = int(verts.size() / 3), nt = int(idx.size() / 3);

  RecastTile rt;
  rt.solid = rcAllocHeightfield();
  if (!rt.solid || !rcCreateHeightfield(&ctx, *rt.solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    return nullptr;
  // Zero is Recast's null area. The next call changes it just for triangles whose slope is low
  // enough, and steep ones stay in as obstacles.
  std::vector<unsigned char> areas(size_t(nt), 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nv, idx.data(), nt, areas.data());
  if (!rcRasterizeTriangles(&ctx, verts.data(), nv, idx.data(), areas.data(), nt, *rt.solid, cfg.walkableClimb))
    return nullptr;
  // The filters change the spans' walkable marks, so they must run before the compact heightfield
  // is built, which takes over just the spans still marked.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *rt.solid);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *rt.solid);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *rt.solid);

  rt.chf = rcAllocCompactHeightfield();
  if (!rt.chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *rt.solid, *rt.chf))
    return nullptr;
  rcFreeHeightField(rt.solid);
  // Cleared so that the destructor does not free it a second time.
  rt.solid = nullptr;
  // Boxes are solid: floors inside one (the ground under a building) are not walkable.
  for (const MarkVolume& v : volumes) {
    if (!Overlaps(v.mn, v.mx, cfg.bmin, cfg.bmax)) continue;
    rcMarkConvexPolyArea(&ctx, v.footprint.data(), int(v.footprint.size() / 3), v.hmin, v.hmax, RC_NULL_AREA, *rt.chf);
  }
  // Erosion follows the clearing of box interiors, so the agent's radius is kept from those edges
  // as well. In the other order agents could stand right against a cleared area.
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *rt.chf)) return nullptr;
  // The region step grows its regions from these distances, so this cannot be moved or skipped.
  if (!rcBuildDistanceField(&ctx, *rt.chf)) return nullptr;
  if (!rcBuildRegions(&ctx, *rt.chf, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea)) return nullptr;

  rt.cset = rcAllocContourSet();
  if (!rt.cset || !rcBuildContours(&ctx, *rt.chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *rt.cset)) return nullptr;
  // No contours means that nothing walkable was left in this tile, which again is not an error.
  if (rt.cset->nconts == 0) return nullptr;
  rt.pmesh = rcAllocPolyMesh();
  if (!rt.pmesh || !rcBuildPolyMesh(&ctx, *rt.cset, cfg.maxVertsPerPoly, *rt.pmesh)) return nullptr;
  rt.dmesh = rcAllocPolyMeshDetail();
  if (!rt.dmesh || !rcBuildPolyMeshDetail(&ctx, *rt.pmesh, *rt.chf, cfg.detailSampleDist, cfg.detailSampleMaxError,
                                          *rt.dmesh))
    return nullptr;
  if (rt.pmesh->npolys == 0) return nullptr;
  // Detour indexes a tile's vertices with 16 bits and would refuse this many, so the tile is
  // dropped with a hint on how to avoid it.
  if (rt.pmesh->nverts >= 0xFFFF) {
    warnings.push_back("navigation build: tile " + std::to_string(tx) + "," + std::to_string(ty) +
                       " has too many vertices; use a smaller tile size");
    return nullptr;
  }
  for (int i = 0; i < rt.pmesh->npolys; ++i) {
    // Recast's walkable value is 63, too large for the shift on the next line, so it is translated
    // to the public area first.
    if (rt.pmesh->areas[i] == RC_WALKABLE_AREA) rt.pmesh->areas[i] = kWalkableArea;
    rt.pmesh->flags[i] = static_cast<unsigned short>(1u << rt.pmesh->areas[i]);
  }

  dtNavMeshCreateParams p{};
  p.verts = rt.pmesh->verts;
  p.vertCount = rt.pmesh->nverts;
  p.polys = rt.pmesh->polys;
  p.polyAreas = rt.pmesh->areas;
  p.polyFlags = rt.pmesh->flags;
  p.polyCount = rt.pmesh->npolys;
  p.nvp = rt.pmesh->nvp;
  p.detailMeshes = rt.dmesh->meshes;
  p.detailVerts = rt.dmesh->verts;
  p.detailVertsCount = rt.dmesh->nverts;
  p.detailTris = rt.dmesh->tris;
  p.detailTriCount = rt.dmesh->ntris;
  // All links are offered to each tile; Detour stores the ones that start inside it.
  if (links.count() > 0) {
    p.offMeshConVerts = links.verts.data();
    p.offMeshConRad = links.rad.data();
    p.offMeshConFlags = links.flags.data();
    p.offMeshConAreas = links.areas.data();
    p.offMeshConDir = links.dir.data();
    p.offMeshConUserID = links.ids.data();
    p.offMeshConCount = links.count();
  }
  p.walkableHeight = s.agentHeight;
  p.walkableRadius = s.agentRadius;
  p.walkableClimb = s.agentMaxClimb;
  p.tileX = tx;
  p.tileY = ty;
  p.tileLayer = 0;
  rcVcopy(p.bmin, rt.pmesh->bmin);
  rcVcopy(p.bmax, rt.pmesh->bmax);
  // Links are kept by the tile that holds their start, so the tile's own bounds decide.
  p.bmin[0] = tileMin[0];
  p.bmin[2] = tileMin[2];
  p.bmax[0] = tileMax[0];
  p.bmax[2] = tileMax[2];
  p.cs = cfg.cs;
  p.ch = cfg.ch;
  p.buildBvTree = true;
  unsigned char* data = nullptr;
  if (!dtCreateNavMeshData(&p, &data, &dataSize)) {
    warnings.push_back("navigation build: tile " + std::to_string(tx) + "," + std::to_string(ty) +
                       " could not be made into mesh data");
    return nullptr;
  }
  polyCount = rt.pmesh->npolys;
  return data;
}

// Rounds up and gives at least 1: 0 gives 1, 15 gives 16, and 16 stays 16.
unsigned NextPow2(unsigned v) {
  unsigned p = 1;
  while (p < v) p <<= 1;
  return p;
}
// Rounds up as well: 16 gives 4 and 17 gives 5.
unsigned Log2(unsigned v) {
  unsigned r = 0;
  while ((1u << r) < v) ++r;
  return r;
}

std::string Fmt(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", double(v));
  return b;
}

// The tiles' meaning: bump when the pipeline below changes what it makes of the same input.
constexpr uint32_t kTileFormat = 1u << 16 | DT_NAVMESH_VERSION;

// Everything a build depends on, as bytes.
struct InputKey {
  std::vector<unsigned char> bytes;
  void Raw(const void* p, size_t n) {
    size_t at = bytes.size();
    bytes.resize(at + n);
    std::memcpy(bytes.data() + at, p, n);
  }
  template <class T>
  void Add(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    Raw(&v, sizeof(T));
  }
  void Add(const Vec3& v) {
    // Copied out as three floats, so the key does not depend on how Vec3 is laid out or padded.
    const float xyz[3] = {v.x, v.y, v.z};
    Raw(xyz, sizeof xyz);
  }
  template <class T>
  void Add(const std::vector<T>& v) {
    // The length goes first so that neighbouring lists cannot run together: {1,2},{3} and
    // {1},{2,3} would otherwise give the same bytes.
    Add(v.size());
    if constexpr (std::is_arithmetic_v<T>)
      Raw(v.data(), v.size() * sizeof(T));
    else
      for (const T& x : v) Add(x);
  }
  // Fields are added one by one because a copy of the whole struct could bring in padding bytes
  // with no fixed value. A config field that affects the tiles must be added here, or old tiles
  // would be reused after it changes.
  void AddConfig(const rcConfig& c) {
    Add(c.width), Add(c.height), Add(c.tileSize), Add(c.borderSize), Add(c.cs), Add(c.ch);
    for (int i = 0; i < 3; ++i) Add(c.bmin[i]), Add(c.bmax[i]);
    Add(c.walkableSlopeAngle), Add(c.walkableHeight), Add(c.walkableClimb), Add(c.walkableRadius);
    Add(c.maxEdgeLen), Add(c.maxSimplificationError), Add(c.minRegionArea), Add(c.mergeRegionArea);
    Add(c.maxVertsPerPoly), Add(c.detailSampleDist), Add(c.detailSampleMaxError);
  }
};

// Builds every tile, several at a time; the result does not depend on how many.
std::shared_ptr<const TileSet> BuildTiles(const rcConfig& cfg, int tw, int th, const float* fmin,
                                          const std::vector<Tri>& tris, const std::vector<MarkVolume>& volumes,
                                          const LinkArrays& la, const NavBuildSettings& s) {
  const int count = tw * th;
  struct Result {
    TileBlob blob;
    std::vector<std::string> warnings;
    bool ok = false;
  };
  // One slot per tile, so workers write without a lock and the merge below can follow tile order
  // whichever thread finishes first.
  std::vector<Result> results(static_cast<size_t>(count));
  std::atomic<int> next{0};
  auto work = [&] {
    // The atomic counter hands each index to one worker, so a slow tile does not hold up the
    // others.
    for (int i = next++; i < count; i = next++) {
      Result& r = results[size_t(i)];
      BuildContext ctx(r.warnings);
      int size = 0, polys = 0;
      // Tiles are numbered row by row: with tw = 3, index 7 is tile x 1, y 2.
      int tx = i % tw, ty = i / tw;
      unsigned char* data = BuildTile(ctx, cfg, tx, ty, fmin, tris, volumes, la, s, size, polys, r.warnings);
      if (!data) continue;
      r.blob.x = tx;
      r.blob.y = ty;
      r.blob.polygons = polys;
      // The bytes are copied into the blob, and Detour's own buffer must then go back through
      // dtFree.
      r.blob.data.assign(data, data + size);
      dtFree(data);
      r.ok = true;
    }
  };
  // hardware_concurrency may return 0 when the count is unknown.
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  int workers = std::min({int(hw), 8, count});
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread is a worker too. With a single worker no thread is
  // created.
  for (int i = 1; i < workers; ++i) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running (and this one) do the rest
    }
  }
  work();
  // All workers must be done before the results are read, and a joinable thread must not be
  // destroyed.
  for (auto& t : pool) t.join();
  auto set = std::make_shared<TileSet>();
  for (auto& r : results) {
    for (auto& w : r.warnings) set->warnings.push_back(std::move(w));
    if (r.ok) set->tiles.push_back(std::move(r.blob));
  }
  return set;
}

}  // namespace

// Meshes already built are unaffected, since each holds its own copies of the tiles.
void NavMesh::ClearBuildCache() { ClearProcessTileCache(); }

NavMesh::NavMesh() : data_(std::make_unique<NavMeshData>()) {}
// Defined here, where NavMeshData is a complete type, as unique_ptr needs that to delete it.
NavMesh::~NavMesh() = default;

// ---- the build's phases -------------------------------------------------------

namespace {

// Checked settings, or the reason they cannot build.
std::optional<std::string> CheckSettings(const NavBuildSettings& s) {
  // NaN and infinity fail this test, so they cannot reach the divisions by cell size later. Radius
  // and climb are tested apart because they may be 0.
  auto positive = [](float v) { return std::isfinite(v) && v > 0; };
  if (!positive(s.cellSize) || !positive(s.cellHeight) || !positive(s.agentHeight) || !std::isfinite(s.agentRadius) ||
      s.agentRadius < 0 || !std::isfinite(s.agentMaxClimb) || s.agentMaxClimb < 0 || !std::isfinite(s.agentMaxSlope) ||
      s.agentMaxSlope <= 0 || s.agentMaxSlope >= 90)
    return "navigation build: the agent and cell settings must be positive (slope below 90 degrees)";
  if (s.tileSize < 16 || s.tileSize > 1024) return "navigation build: the tile size must be 16 to 1024 cells";
  return std::nullopt;
}

// The geometry's triangles with their bounds, the bad ones left out (and counted in a warning).
std::vector<Tri> CollectTriangles(const NavGeometry& geometry, NavBuildReport& report) {
  std::vector<Tri> tris;
  size_t badTris = 0;
  std::vector<Vec3> all = geometry.AllTriangles();
  tris.reserve(all.size() / 3);
  for (size_t i = 0; i + 2 < all.size(); i += 3) {
    Tri t{all[i], all[i + 1], all[i + 2], {}, {}};
    // One NaN or infinite corner would spoil the bounds of the whole grid. A box with a NaN center
    // adds 12 to the count, one for each of its triangles.
    if (!engine::IsFinite(t.a) || !engine::IsFinite(t.b) || !engine::IsFinite(t.c)) {
      ++badTris;
      continue;
    }
    t.mn = glm::min(t.a, glm::min(t.b, t.c));
    t.mx = glm::max(t.a, glm::max(t.b, t.c));
    tris.push_back(t);
  }
  if (badTris)
    report.warnings.push_back("navigation build: " + std::to_string(badTris) +
                              " triangles with non-finite corners left out");
  return tris;
}

// The tiled grid over the triangles.
struct Grid {
  rcConfig cfg{};
  float fmin[3], fmax[3];
  int tw = 0, th = 0;
  unsigned tileBits = 0, polyBits = 0;
};

std::optional<std::string> MakeGrid(const NavBuildSettings& s, const std::vector<Tri>& tris, Grid& g) {
  Vec3 bmin(std::numeric_limits<float>::max()), bmax(-std::numeric_limits<float>::max());
  for (const Tri& t : tris) {
    bmin = glm::min(bmin, t.mn);
    bmax = glm::max(bmax, t.mx);
  }
  rcConfig& cfg = g.cfg;
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agentMaxSlope;
  // Rounding favours clearance: height and radius go up, climb goes down. With cells 0.2 high a
  // climb of 0.5 becomes 2 cells, and with cells 0.3 wide a radius of 0.5 becomes 2.
  cfg.walkableHeight = int(std::ceil(s.agentHeight / cfg.ch));
  cfg.walkableClimb = int(std::floor(s.agentMaxClimb / cfg.ch));
  cfg.walkableRadius = int(std::ceil(s.agentRadius / cfg.cs));
  cfg.maxEdgeLen = int(std::max(0.0f, s.maxEdgeLength) / cfg.cs);
  cfg.maxSimplificationError = std::max(0.0f, s.maxSimplificationError);
  // Areas are given in square world units and turned into cell counts: 2.0 with cells of 0.25 is
  // 2.0 / 0.0625 = 32 cells.
  cfg.minRegionArea = int(std::max(0.0f, s.minRegionArea) / (cfg.cs * cfg.cs));
  cfg.mergeRegionArea = int(std::max(0.0f, s.mergeRegionArea) / (cfg.cs * cfg.cs));
  cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
  cfg.tileSize = s.tileSize;
  // Recast needs the agent's radius plus a few cells, so that erosion from outside the tile is
  // complete at its edge.
  cfg.borderSize = cfg.walkableRadius + 3;
  // The grid covers the border on both sides: a tile of 64 cells with a border of 5 is 74 wide.
  cfg.width = cfg.tileSize + cfg.borderSize * 2;
  cfg.height = cfg.tileSize + cfg.borderSize * 2;
  // Recast takes 0 as no extra height samples, and a spacing below about one cell is treated that
  // way.
  cfg.detailSampleDist = s.detailSampleDistance < 0.9f ? 0.0f : cfg.cs * s.detailSampleDistance;
  cfg.detailSampleMaxError = cfg.ch * std::max(0.0f, s.detailSampleMaxError);
  // Room above the highest top for the agent to stand there.
  bmax.y += s.agentHeight + cfg.ch * 2;
  // Puts the lowest surface clear of the grid's bottom.
  bmin.y -= cfg.ch * 2;
  ToArr(bmin, g.fmin);
  ToArr(bmax, g.fmax);
  rcVcopy(cfg.bmin, g.fmin);
  rcVcopy(cfg.bmax, g.fmax);

  int gw = 0, gh = 0;
  rcCalcGridSize(g.fmin, g.fmax, cfg.cs, &gw, &gh);
  // Rounds up so that a partly filled last tile is included: 130 cells in tiles of 64 give (130 +
  // 63) / 64 = 3.
  g.tw = (gw + cfg.tileSize - 1) / cfg.tileSize;
  g.th = (gh + cfg.tileSize - 1) / cfg.tileSize;
  // A grid of 5 x 3 has 15 tiles, which round up to 16 and take 4 bits.
  g.tileBits = Log2(NextPow2(unsigned(std::max(1, g.tw * g.th))));
  if (g.tileBits > 14)
    return "navigation build: the geometry spans " + std::to_string(g.tw) + " x " + std::to_string(g.th) +
           " tiles, too many; use a larger tile or cell size";
  // Tile and polygon indices share 22 bits of Detour's 32-bit reference, and the other 10 are left
  // for its salt. With 4 tile bits the cap of 16 applies; with 14 just 8 remain, or 256 polygons
  // per tile.
  g.polyBits = std::min(22u - g.tileBits, 16u);
  return std::nullopt;
}

// Box interiors to clear, for boxes that stand upright.
std::vector<MarkVolume> CollectVolumes(const NavGeometry& geometry, const rcConfig& cfg) {
  std::vector<MarkVolume> volumes;
  for (const NavBox& b : geometry.boxes()) {
    Vec3 up = b.rotation * Vec3(0, 1, 0);
    // A marked volume is a vertical prism, so it fits only boxes within about 8 degrees of
    // upright. fabs admits boxes turned upside down.
    if (std::fabs(up.y) < 0.99f) continue;
    Vec3 c[8];
    NavGeometry::Corners(b, c);
    if (!engine::IsFinite(c[0]) || !engine::IsFinite(c[7])) continue;
    MarkVolume v;
    v.mn = c[0];
    v.mx = c[0];
    for (const Vec3& p : c) {
      v.mn = glm::min(v.mn, p);
      v.mx = glm::max(v.mx, p);
    }
    // Both limits move down two cells, so the floor under the box is cleared while its top stays
    // walkable. A box from 0 to 3 with cells 0.2 high clears -0.4 to 2.6.
    v.hmin = v.mn.y - cfg.ch * 2;
    v.hmax = v.mx.y - cfg.ch * 2;
    if (v.hmax < v.hmin) continue;
    for (const Vec3& p : HullXZ(std::vector<Vec3>(c, c + 8))) {
      v.footprint.push_back(p.x);
      v.footprint.push_back(0);
      v.footprint.push_back(p.z);
    }
    // Nine floats are three corners, the fewest that enclose an area. A box with no width
    // collapses to a line and is skipped.
    if (v.footprint.size() >= 9) volumes.push_back(std::move(v));
  }
  return volumes;
}

// Links checked and laid out for Detour, which offers every tile all of them and
// keeps a link in the tile of its start. Links with a cost of their own get an
// area of their own, whose cost goes into areaCost.
LinkArrays PrepareLinks(const std::vector<OffMeshLinkData>& links, const rcConfig& cfg, float* areaCost,
                        NavBuildReport& report) {
  LinkArrays la;
  // Links with the same cost share one Detour area: costs 5, 5 and 2 take two areas, not three.
  std::map<float, int> costAreas;
  const float tileWorld = float(cfg.tileSize) * cfg.cs;
  for (size_t i = 0; i < links.size(); ++i) {
    const OffMeshLinkData& l = links[i];
    std::string what = l.name.empty() ? "off-mesh link " + std::to_string(i) : "off-mesh link '" + l.name + "'";
    if (!engine::IsFinite(l.start) || !engine::IsFinite(l.end) || !std::isfinite(l.width) ||
        !std::isfinite(l.costModifier)) {
      report.warnings.push_back(what + " has non-finite values and is left out");
      continue;
    }
    int area = l.area;
    if (area < 0 || area >= kMaxAreas) {
      report.warnings.push_back(what + ": area " + std::to_string(area) + " is outside 0..15; area 0 is used");
      area = kWalkableArea;
    }
    float len2d = glm::length(Vec3(l.end.x - l.start.x, 0, l.end.z - l.start.z));
    // Detour looks for a link's landing point in the start's tile and its neighbours, so a long
    // link may find none. It is still kept.
    if (len2d > tileWorld)
      report.warnings.push_back(what + " is " + Fmt(len2d) + " long, longer than a tile (" + Fmt(tileWorld) +
                                "); it may not connect");
    int detourArea = area;
    // A negative modifier means that the link takes the cost of its area.
    if (l.costModifier >= 0) {
      auto it = costAreas.find(l.costModifier);
      if (it != costAreas.end()) {
        detourArea = it->second;
      } else if (kFirstCostArea + int(costAreas.size()) < DT_MAX_AREAS) {
        detourArea = kFirstCostArea + int(costAreas.size());
        costAreas[l.costModifier] = detourArea;
        // The cost goes to the mesh and not into the tiles, so changing a modifier from 5 to 7 can
        // reuse the same tiles.
        areaCost[detourArea] = l.costModifier;
      } else {
        report.warnings.push_back(what + ": too many different link costs; the area's cost is used");
      }
    }
    for (const Vec3* p : {&l.start, &l.end}) {
      la.verts.push_back(p->x);
      la.verts.push_back(p->y);
      la.verts.push_back(p->z);
    }
    // Half the width, but at least one cell, so a link of width 0 still has some reach to find the
    // mesh.
    la.rad.push_back(std::max(l.width * 0.5f, cfg.cs));
    // The flag keeps the public area even when the link has a cost area, so area masks treat it
    // like any other link of that area.
    la.flags.push_back(static_cast<unsigned short>(1u << area));
    la.areas.push_back(static_cast<unsigned char>(detourArea));
    la.dir.push_back(l.bidirectional ? DT_OFFMESH_CON_BIDIR : 0);
    // The id is the index in the caller's list. Links left out above leave gaps, so it can differ
    // from the position in these arrays.
    la.ids.push_back(unsigned(i));
  }
  return la;
}

// Every byte the tiles depend on: the same key gives the same tiles.
std::vector<unsigned char> TilesKey(const std::vector<Tri>& tris, const std::vector<MarkVolume>& volumes,
                                    const LinkArrays& la, const Grid& g, const NavBuildSettings& s) {
  InputKey key;
  // Just an estimate to avoid regrowth; 36 is nine floats per triangle.
  key.bytes.reserve(64 + tris.size() * 36 + volumes.size() * 96 + la.verts.size() * 8 + 512);
  key.Add(kTileFormat);
  key.Add(tris.size());
  for (const Tri& t : tris) key.Add(t.a), key.Add(t.b), key.Add(t.c);
  key.Add(volumes.size());
  for (const MarkVolume& v : volumes) key.Add(v.footprint), key.Add(v.hmin), key.Add(v.hmax);
  key.Add(la.verts), key.Add(la.rad), key.Add(la.flags), key.Add(la.areas), key.Add(la.dir), key.Add(la.ids);
  key.AddConfig(g.cfg);
  // The agent's sizes go in unrounded because Detour stores them in the tile, while the config
  // holds whole cells: with cells 0.5 high, heights 1.8 and 2.0 both become 4.
  key.Add(g.tw), key.Add(g.th), key.Add(s.agentRadius), key.Add(s.agentHeight), key.Add(s.agentMaxClimb);
  // A member is not moved by a plain return, so without std::move the bytes would be copied.
  return std::move(key.bytes);
}

// Copies of the tiles into the mesh (each mesh owns its own), counted in the report.
// False when memory runs out.
bool AddTiles(dtNavMesh& mesh, const TileSet& tiles, NavBuildReport& report) {
  for (const TileBlob& t : tiles.tiles) {
    // Must come from dtAlloc, because DT_TILE_FREE_DATA lets the mesh release it with dtFree.
    unsigned char* data = static_cast<unsigned char*>(dtAlloc(int(t.data.size()), DT_ALLOC_PERM));
    if (!data) return false;
    std::memcpy(data, t.data.data(), t.data.size());
    if (dtStatusFailed(mesh.addTile(data, int(t.data.size()), DT_TILE_FREE_DATA, 0, nullptr))) {
      // A refused tile still belongs to this function. The build goes on without it, leaving a
      // hole in the mesh.
      dtFree(data);
      report.warnings.push_back("navigation build: tile " + std::to_string(t.x) + "," + std::to_string(t.y) +
                                " could not be added");
      continue;
    }
    ++report.tiles;
    report.polygons += t.polygons;
  }
  return true;
}

void CountLinks(const dtNavMesh& mesh, int offered, NavBuildReport& report) {
  for (int i = 0; i < mesh.getMaxTiles(); ++i) {
    const dtMeshTile* t = mesh.getTile(i);
    // getMaxTiles counts slots, and an unused slot has no header.
    if (t && t->header) report.links += t->header->offMeshConCount;
  }
  // offered counts the links that passed PrepareLinks, so those rejected there are not counted
  // again: 5 offered and 4 stored give 1.
  report.droppedLinks = offered - report.links;
  if (report.droppedLinks > 0)
    report.warnings.push_back("navigation build: " + std::to_string(report.droppedLinks) +
                              " off-mesh links start where there is no mesh and are left out");
}

}  // namespace

std::unique_ptr<NavMesh> NavMesh::Build(const NavGeometry& geometry, const NavBuildSettings& s,
                                        const std::vector<OffMeshLinkData>& links, NavBuildReport* reportOut) {
  NavBuildReport report;
  auto fail = [&](std::string why) -> std::unique_ptr<NavMesh> {
    report.warnings.push_back(std::move(why));
    // The report is handed over on failure too, as its last warning tells why the result is null.
    if (reportOut) *reportOut = report;
    return nullptr;
  };
  if (auto why = CheckSettings(s)) return fail(*why);
  std::vector<Tri> tris = CollectTriangles(geometry, report);
  if (tris.empty()) return fail("navigation build: no geometry to build from");
  Grid g;
  if (auto why = MakeGrid(s, tris, g)) return fail(*why);
  std::vector<MarkVolume> volumes = CollectVolumes(geometry, g.cfg);

  auto mesh = std::unique_ptr<NavMesh>(new NavMesh());
  // The mesh owns this data from here on, so a later failure also frees the Detour objects set up
  // so far.
  NavMeshData& d = *mesh->data_;
  d.settings = s;
  d.links = links;
  LinkArrays la = PrepareLinks(links, g.cfg, d.areaCost, report);

  dtNavMeshParams params{};
  rcVcopy(params.orig, g.fmin);
  params.tileWidth = float(g.cfg.tileSize) * g.cfg.cs;
  params.tileHeight = float(g.cfg.tileSize) * g.cfg.cs;
  // Both limits are powers of two, so the bits that Detour derives from them match those chosen in
  // MakeGrid.
  params.maxTiles = int(1u << g.tileBits);
  params.maxPolys = int(1u << g.polyBits);
  d.mesh = dtAllocNavMesh();
  if (!d.mesh || dtStatusFailed(d.mesh->init(&params))) return fail("navigation build: the mesh could not be set up");

  // The same inputs give the same tiles: built once for every client of a
  // process, and once for every run while the cache folder keeps them.
  std::shared_ptr<const TileSet> tiles = FindOrBuildTiles(
      TilesKey(tris, volumes, la, g, s), [&] { return BuildTiles(g.cfg, g.tw, g.th, g.fmin, tris, volumes, la, s); },
      report.tileSource, report.warnings);
  // Copied, not moved, because other meshes may share this tile set.
  for (auto& w : tiles->warnings) report.warnings.push_back(w);
  if (!AddTiles(*d.mesh, *tiles, report)) return fail("navigation build: out of memory");
  // Geometry that is all too steep or too cramped gets this far and ends here.
  if (report.tiles == 0) return fail("navigation build: nothing walkable in the geometry");
  CountLinks(*d.mesh, la.count(), report);

  d.query = dtAllocNavMeshQuery();
  // kMaxQueryNodes limits how many nodes one search may hold; a search that runs out gives a
  // partial path.
  if (!d.query || dtStatusFailed(d.query->init(d.mesh, kMaxQueryNodes)))
    return fail("navigation build: the query could not be set up");
  d.report = report;
  if (reportOut) *reportOut = report;
  return mesh;
}

// ---- queries ------------------------------------------------------------------

const NavBuildSettings& NavMesh::settings() const { return data_->settings; }
const NavBuildReport& NavMesh::report() const { return data_->report; }
Vec3 NavMesh::queryExtents() const { return data_->Extents(); }

void NavMesh::SetAreaCost(int area, float cost) {
  // Bad values are ignored and the old cost stays. A new cost counts from the next query on, since
  // Filter copies the costs each time, and no tile has to be rebuilt.
  if (area < 0 || area >= kMaxAreas || !std::isfinite(cost) || cost < 0) return;
  data_->areaCost[area] = cost;
}

float NavMesh::GetAreaCost(int area) const {
  // An area out of range gives 0, which looks the same as an area whose cost was set to 0.
  if (area < 0 || area >= kMaxAreas) return 0;
  return data_->areaCost[area];
}

bool NavMesh::SamplePosition(const Vec3& source, NavMeshHit& hit, float maxDistance, int areaMask) const {
  hit = NavMeshHit{};
  if (!engine::IsFinite(source) || !std::isfinite(maxDistance) || maxDistance < 0) return false;
  // Keeps the search box from being flat when maxDistance is 0.
  float e = std::max(maxDistance, 1e-3f);
  dtQueryFilter f = data_->Filter(areaMask);
  Vec3 p;
  dtPolyRef ref = data_->Nearest(source, Vec3(e), f, &p);
  if (!ref) return false;
  float dist = glm::length(p - source);
  // The search box reaches further at its corners than the distance asked for: with maxDistance 1
  // a point there is about 1.73 away and must be refused.
  if (dist > maxDistance) return false;
  hit.position = p;
  hit.distance = dist;
  // A single bit in the form areaMask uses: area 3 gives 8.
  hit.mask = 1 << data_->PublicArea(ref);
  hit.hit = true;
  return true;
}

bool NavMesh::CalculatePath(const Vec3& start, const Vec3& end, int areaMask, NavMeshPath& path) const {
  // Clearing first means that a failed call leaves no corners from an earlier path.
  path.Clear();
  NavMeshData& d = *data_;
  dtQueryFilter f = d.Filter(areaMask);
  Vec3 sp, ep;
  dtPolyRef sref = d.Nearest(start, d.Extents(), f, &sp);
  dtPolyRef eref = d.Nearest(end, d.Extents(), f, &ep);
  // Both ends must lie near the mesh under this mask; otherwise there is no path, not even a
  // partial one.
  if (!sref || !eref) return false;
  float s[3], e[3];
  ToArr(sp, s);
  ToArr(ep, e);
  std::vector<dtPolyRef> polys(kMaxPathPolys);
  int n = 0;
  dtStatus st = d.query->findPath(sref, eref, s, e, &f, polys.data(), &n, kMaxPathPolys);
  if (dtStatusFailed(st) || n == 0) return false;
  // The last polygon is compared as well, because a route cut short by the buffer also ends before
  // the goal.
  bool partial = dtStatusDetail(st, DT_PARTIAL_RESULT) || polys[size_t(n - 1)] != eref;
  if (partial) {
    float req[3], closest[3];
    ToArr(end, req);
    // The snapped end is not on a partial route, so the path is drawn to the point of its last
    // polygon closest to the requested end.
    if (dtStatusSucceed(d.query->closestPointOnPoly(polys[size_t(n - 1)], req, closest, nullptr))) rcVcopy(e, closest);
  }
  std::vector<float> verts(size_t(kMaxPathPolys) * 3);
  int ns = 0;
  // Pulls the chain of polygons tight into corner points, at most kMaxPathPolys of them.
  d.query->findStraightPath(s, e, polys.data(), n, verts.data(), nullptr, nullptr, &ns, kMaxPathPolys);
  for (int i = 0; i < ns; ++i) path.corners.push_back(ToVec(&verts[size_t(i) * 3]));
  path.status = partial ? NavMeshPathStatus::PathPartial : NavMeshPathStatus::PathComplete;
  return true;
}

}  // namespace nav
