/*
 * Walks an agent over the navigation mesh by keeping a Detour path corridor in step with its own
 * position. Each Update first settles where the agent stands (new mesh, or transform moved from
 * outside), then runs a waiting path search if the system grants one, then steps along the path or
 * across a link. Place, Plan and the step methods share AgentState. Polygon references in the
 * corridor hold for one mesh version, so path work fetches the mesh through MeshOf, which checks
 * it. Positions in the state lie on the mesh surface; baseOffset is added on the way out to the
 * transform.
 */
#include "platform/nav/NavMeshAgent.h"

#include <recastnavigation/DetourPathCorridor.h>

#include <cmath>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/nav/NavMeshInternal.h"
#include "platform/nav/NavMeshSystem.h"

namespace nav {

namespace {
constexpr int kMaxCorners = 8;
constexpr int kMaxStraight = 256;
constexpr float kInf = std::numeric_limits<float>::infinity();
// Within this of a link's start the agent takes the link.
constexpr float kLinkReach = 0.1f;
// A new destination this close to the old one slides the path's end instead of searching again.
constexpr float kRetargetSlide = 0.5f;

float Flat(const Vec3& v) { return std::sqrt(v.x * v.x + v.z * v.z); }

// Brings an angle into [-180, 180) so that a turn takes the short way. 350 becomes 530, then 170,
// then -10. fmod keeps the sign of its input, hence the extra 360: -270 becomes -90, then 270,
// then 90.
float WrapDegrees(float a) {
  a = std::fmod(a + 180.0f, 360.0f);
  if (a < 0) a += 360.0f;
  return a - 180.0f;
}
}  // namespace

struct AgentState {
  dtPathCorridor corridor;
  // The mesh version the corridor's polygon references belong to.
  uint64_t meshVersion = ~0ull;
  uint64_t transformVersion = ~0ull;
  Vec3 written{0.0f};  // where the agent last left its transform
  bool onMesh = false;
  Vec3 pos{0.0f};
  Vec3 vel{0.0f};
  Vec3 dvel{0.0f};
  Vec3 steer{0.0f};

  bool hasTarget = false;
  Vec3 target{0.0f};
  // A search is owed for target. An older path is still followed until Plan replaces it.
  bool pending = false;
  bool hasPath = false;
  NavMeshPathStatus status = NavMeshPathStatus::PathInvalid;

  bool onLink = false;
  Vec3 linkStart{0.0f}, linkEnd{0.0f};
  float linkT = 0;
  OffMeshLinkData linkData;

  // Mutable because remainingDistance() is const but fills this cache; whatever moves the agent or
  // changes the path sets it dirty.
  mutable bool remainingDirty = true;
  mutable float remaining = 0;
  bool warnedNoMesh = false;
  bool warnedOffMesh = false;

  AgentState() { corridor.init(kMaxPathPolys); }
};

NavMeshAgent::NavMeshAgent() : st_(std::make_unique<AgentState>()) {}
NavMeshAgent::~NavMeshAgent() = default;

void NavMeshAgent::Fields(engine::FieldTable<NavMeshAgent>& t) {
  t.field("speed", &NavMeshAgent::speed)
      .field("angularSpeed", &NavMeshAgent::angularSpeed)
      .field("acceleration", &NavMeshAgent::acceleration)
      .field("stoppingDistance", &NavMeshAgent::stoppingDistance)
      .field("autoBraking", &NavMeshAgent::autoBraking)
      .field("autoTraverseOffMeshLink", &NavMeshAgent::autoTraverseOffMeshLink)
      .field("updatePosition", &NavMeshAgent::updatePosition)
      .field("updateRotation", &NavMeshAgent::updateRotation)
      .field("radius", &NavMeshAgent::radius)
      .field("height", &NavMeshAgent::height)
      .field("baseOffset", &NavMeshAgent::baseOffset)
      .field("areaMask", &NavMeshAgent::areaMask)
      .field("isStopped", &NavMeshAgent::isStopped);
}

// ---- state ------------------------------------------------------------------

bool NavMeshAgent::isOnNavMesh() const { return st_->onMesh; }
bool NavMeshAgent::isOnOffMeshLink() const { return st_->onMesh && st_->onLink; }
bool NavMeshAgent::pathPending() const { return st_->pending; }
bool NavMeshAgent::hasPath() const { return st_->hasPath; }
NavMeshPathStatus NavMeshAgent::pathStatus() const { return st_->status; }
Vec3 NavMeshAgent::velocity() const { return st_->vel; }
Vec3 NavMeshAgent::desiredVelocity() const { return st_->dvel; }
Vec3 NavMeshAgent::nextPosition() const { return st_->pos + Vec3(0, baseOffset, 0); }
Vec3 NavMeshAgent::steeringTarget() const { return st_->steer; }
OffMeshLinkData NavMeshAgent::currentOffMeshLinkData() const { return st_->linkData; }

// With a path this is the corridor's end, which was put on the mesh and so can differ from the
// point requested.
Vec3 NavMeshAgent::destination() const {
  if (st_->hasPath) return ToVec(st_->corridor.getTarget());
  if (st_->hasTarget) return st_->target;
  return st_->onMesh ? st_->pos : transform().position();
}

// Returns null once the scene's mesh has another version, because polygon references from the old
// mesh mean nothing in the new one.
static NavMesh* MeshOf(const engine::Scene& scene, uint64_t version) {
  NavMeshSystem* s = NavMeshSystem::Find(scene);
  if (!s || !s->mesh() || s->meshVersion() != version) return nullptr;
  return s->mesh();
}

float NavMeshAgent::remainingDistance() const {
  const AgentState& s = *st_;
  if (!s.hasPath) return s.pending ? kInf : 0.0f;
  if (!s.remainingDirty) return s.remaining;
  NavMesh* mesh = MeshOf(scene(), s.meshVersion);
  if (!mesh) return kInf;
  NavMeshData& d = mesh->data();
  float d0 = 0;
  Vec3 from = s.pos;
  // The corridor already begins at the link's far end during a crossing, so the rest of the link
  // is added by hand and the path measured from there.
  if (s.onLink) {
    d0 = glm::length(s.linkEnd - s.pos);
    from = s.linkEnd;
  }
  float start[3];
  ToArr(from, start);
  float verts[kMaxStraight * 3];
  int n = 0;
  d.query->findStraightPath(start, s.corridor.getTarget(), s.corridor.getPath(), s.corridor.getPathCount(), verts,
                            nullptr, nullptr, &n, kMaxStraight);
  Vec3 prev = from;
  for (int i = 0; i < n; ++i) {
    Vec3 p = ToVec(&verts[i * 3]);
    d0 += glm::length(p - prev);
    prev = p;
  }
  // A full buffer may have cut the path short, so the rest is taken as a straight line. It adds
  // nothing if the last corner is the target.
  if (n == kMaxStraight) d0 += glm::length(ToVec(s.corridor.getTarget()) - prev);
  s.remaining = d0;
  s.remainingDirty = false;
  return d0;
}

// ---- lifecycle ----------------------------------------------------------------

void NavMeshAgent::OnEnable() {
  NavMeshSystem& sys = NavMeshSystem::Of(scene());
  sys.Register(this);
  st_->warnedNoMesh = false;
  st_->warnedOffMesh = false;
  PlaceFromTransform(false);
}

void NavMeshAgent::OnDisable() {
  if (NavMeshSystem* sys = NavMeshSystem::Find(scene())) sys->Unregister(this);
  // Has to come before onMesh is cleared, as ForgetPath resets the corridor only for an agent on
  // the mesh.
  ForgetPath();
  st_->hasTarget = false;
  st_->onMesh = false;
  st_->onLink = false;
}

// Drops the path but leaves hasTarget alone, so that Place can plan to the same destination again.
// The corridor shrinks to the polygon underfoot, from which a later Plan can start.
void NavMeshAgent::ForgetPath() {
  AgentState& s = *st_;
  s.hasPath = false;
  s.pending = false;
  s.status = NavMeshPathStatus::PathInvalid;
  s.vel = s.dvel = Vec3(0.0f);
  s.remainingDirty = true;
  if (s.onMesh) {
    s.corridor.reset(s.corridor.getFirstPoly(), s.corridor.getPos());
    s.steer = s.pos;
  }
}

void NavMeshAgent::PlaceFromTransform(bool keepDestination) { Place(transform().position(), keepDestination); }

void NavMeshAgent::Place(const Vec3& at, bool keepDestination) {
  AgentState& s = *st_;
  NavMeshSystem* sys = NavMeshSystem::Find(scene());
  s.onLink = false;
  // Cleared before ForgetPath so that it leaves the corridor alone: its references may belong to
  // an older mesh.
  s.onMesh = false;
  bool keep = keepDestination && s.hasTarget;
  ForgetPath();
  s.hasTarget = keep;
  // Recorded even if placing fails below, so Update tries again only after the transform or the
  // mesh changes, not every frame.
  s.transformVersion = transform().version();
  s.written = transform().position();
  if (!sys || !sys->mesh()) {
    s.meshVersion = sys ? sys->meshVersion() : ~0ull;
    return;
  }
  s.meshVersion = sys->meshVersion();
  NavMeshData& d = sys->mesh()->data();
  Vec3 nearest;
  // The object stands baseOffset above the surface, so the search goes below it: at height 1.5
  // with an offset of 0.5 it looks around 1.0. WriteTransform adds the offset back.
  dtPolyRef ref = d.Nearest(at - Vec3(0, baseOffset, 0), d.Extents(), d.Filter(areaMask), &nearest);
  if (!ref) {
    if (!s.warnedOffMesh)
      engine::LogWarning("NavMeshAgent on '{0}' is not close enough to the navigation mesh at ({1}, {2}, {3})",
                         gameObject().name(), at.x, at.y, at.z);
    s.warnedOffMesh = true;
    return;
  }
  s.warnedOffMesh = false;
  s.corridor.reset(ref, &nearest.x);
  s.pos = nearest;
  s.steer = nearest;
  s.onMesh = true;
  // A kept destination needs a new search, which Update runs when it is granted one.
  s.pending = s.hasTarget;
  WriteTransform();
}

bool NavMeshAgent::Warp(const Vec3& position) {
  if (!isActiveAndEnabled()) return false;
  Place(position, true);
  return st_->onMesh;
}

// Notes the version and position after writing, so that Update does not take the agent's own move
// for one made by something else.
void NavMeshAgent::WriteTransform() {
  AgentState& s = *st_;
  if (updatePosition) transform().SetPosition(s.pos + Vec3(0, baseOffset, 0));
  s.transformVersion = transform().version();
  s.written = transform().position();
}

// ---- paths --------------------------------------------------------------------

bool NavMeshAgent::SetDestination(const Vec3& target) {
  AgentState& s = *st_;
  if (!isActiveAndEnabled() || !s.onMesh || !engine::IsFinite(target)) return false;
  NavMesh* mesh = MeshOf(scene(), s.meshVersion);
  if (!mesh) return false;
  // Following a moving target: slide the end of the path when it moved only a little.
  if (s.hasPath && !s.pending && !s.onLink && s.status == NavMeshPathStatus::PathComplete &&
      glm::length(target - ToVec(s.corridor.getTarget())) < kRetargetSlide) {
    NavMeshData& d = mesh->data();
    dtQueryFilter f = d.Filter(areaMask);
    float t[3];
    ToArr(target, t);
    // The slide stays on the surface and can stop at an edge, so it counts only if it ends within
    // 0.05 of the request. A target moved by 0.3 but blocked after 0.1 is 0.2 off and gets a full
    // search.
    if (s.corridor.moveTargetPosition(t, d.query, &f) && glm::length(ToVec(s.corridor.getTarget()) - target) < 0.05f) {
      s.hasTarget = true;
      s.target = target;
      s.remainingDirty = true;
      return true;
    }
  }
  s.hasTarget = true;
  s.target = target;
  s.pending = true;
  NavMeshSystem& sys = NavMeshSystem::Of(scene());
  // Without a grant this frame the request stays pending for Update, and true then means only that
  // it was accepted.
  if (sys.TakePathSearch(scene().frameCount())) return Plan();
  return true;
}

bool NavMeshAgent::Plan() {
  AgentState& s = *st_;
  // Cleared before anything can fail, so that an unreachable destination is not searched again
  // every frame.
  s.pending = false;
  s.remainingDirty = true;
  NavMesh* mesh = MeshOf(scene(), s.meshVersion);
  auto invalid = [&] {
    s.hasPath = false;
    s.status = NavMeshPathStatus::PathInvalid;
    s.vel = s.dvel = Vec3(0.0f);
    if (s.onMesh) s.corridor.reset(s.corridor.getFirstPoly(), s.corridor.getPos());
    return false;
  };
  if (!mesh || !s.onMesh) return invalid();
  NavMeshData& d = mesh->data();
  dtQueryFilter f = d.Filter(areaMask);
  dtPolyRef start = s.corridor.getFirstPoly();
  if (!d.mesh->isValidPolyRef(start)) return invalid();
  Vec3 endPos;
  dtPolyRef end = d.Nearest(s.target, d.Extents(), f, &endPos);
  if (!end) return invalid();
  float sp[3], ep[3];
  ToArr(s.pos, sp);
  ToArr(endPos, ep);
  std::vector<dtPolyRef> polys(kMaxPathPolys);
  int n = 0;
  dtStatus st = d.query->findPath(start, end, sp, ep, &f, polys.data(), &n, kMaxPathPolys);
  if (dtStatusFailed(st) || n == 0) return invalid();
  // When the end cannot be reached, Detour returns the way to the polygon it found closest to it,
  // so the last polygon is not the end one.
  bool partial = dtStatusDetail(st, DT_PARTIAL_RESULT) || polys[size_t(n - 1)] != end;
  if (partial) {
    float req[3];
    ToArr(s.target, req);
    // endPos lies on a polygon outside a partial path, so the end becomes the point of the last
    // polygon closest to the request.
    d.query->closestPointOnPoly(polys[size_t(n - 1)], req, ep, nullptr);
  }
  s.corridor.setCorridor(ep, polys.data(), n);
  s.hasPath = true;
  s.status = partial ? NavMeshPathStatus::PathPartial : NavMeshPathStatus::PathComplete;
  return true;
}

bool NavMeshAgent::CalculatePath(const Vec3& target, NavMeshPath& path) const {
  path.Clear();
  NavMesh* mesh = st_->onMesh ? MeshOf(scene(), st_->meshVersion) : nullptr;
  if (!mesh) return false;
  return mesh->CalculatePath(st_->pos, target, areaMask, path);
}

void NavMeshAgent::ResetPath() {
  ForgetPath();
  st_->hasTarget = false;
}

void NavMeshAgent::CompleteOffMeshLink() {
  AgentState& s = *st_;
  if (!s.onLink) return;
  s.onLink = false;
  // The corridor was moved past the link when the crossing began, so only the position and the
  // transform have to catch up.
  s.pos = s.linkEnd;
  s.remainingDirty = true;
  WriteTransform();
}

// ---- stepping -----------------------------------------------------------------

void NavMeshAgent::Update() {
  AgentState& s = *st_;
  NavMeshSystem* sys = NavMeshSystem::Find(scene());
  if (!sys || !sys->mesh()) {
    if (s.onMesh) {
      ForgetPath();
      s.onMesh = false;
      s.onLink = false;
    }
    if (!s.warnedNoMesh) engine::LogWarning("NavMeshAgent on '{0}': this scene has no navigation mesh", gameObject().name());
    s.warnedNoMesh = true;
    return;
  }
  if (s.meshVersion != sys->meshVersion()) {
    // Places the agent afresh, since its corridor refers to the old mesh, and keeps the
    // destination to be planned again.
    PlaceFromTransform(true);
  } else if (transform().version() != s.transformVersion) {
    // Moved by something else (turning it does not count): take the new position as ours.
    s.transformVersion = transform().version();
    if (glm::length(transform().position() - s.written) > 1e-4f) {
      // Placing zeroes the velocity; putting it back lets a pushed agent go on without speeding up
      // from rest.
      Vec3 keep = s.vel;
      PlaceFromTransform(true);
      if (s.onMesh) s.vel = keep;
    }
  }
  if (!s.onMesh) return;
  // Planning comes before stepping, so a path found now is followed in the same frame.
  if (s.pending && sys->TakePathSearch(scene().frameCount())) Plan();
  float dt = scene().deltaTime();
  if (s.onLink) {
    StepLink(dt);
  } else if (!isStopped && s.hasPath) {
    StepPath(dt);
  } else {
    s.vel = s.dvel = Vec3(0.0f);
  }
}

void NavMeshAgent::StepLink(float dt) {
  AgentState& s = *st_;
  // linkT is left as it is, so a halted crossing goes on from the same spot.
  if (!autoTraverseOffMeshLink || isStopped) {
    s.vel = s.dvel = Vec3(0.0f);
    return;
  }
  Vec3 span = s.linkEnd - s.linkStart;
  float len = glm::length(span);
  float step = std::max(0.0f, speed) * dt;
  // linkT is the crossed fraction: at speed 3.5 and dt 0.1, a link 5 long advances by 0.35 / 5 =
  // 0.07. A link of almost no length is finished at once, which avoids dividing by zero.
  s.linkT = len > 1e-5f ? std::min(1.0f, s.linkT + step / len) : 1.0f;
  s.dvel = len > 1e-5f ? span / len * speed : Vec3(0.0f);
  s.vel = s.dvel;
  s.pos = s.linkStart + span * s.linkT;
  s.steer = s.linkEnd;
  s.remainingDirty = true;
  if (s.linkT >= 1.0f) {
    s.onLink = false;
    s.pos = s.linkEnd;
  }
  WriteTransform();
}

void NavMeshAgent::StepPath(float dt) {
  AgentState& s = *st_;
  NavMesh* mesh = MeshOf(scene(), s.meshVersion);
  if (!mesh) return;
  NavMeshData& d = mesh->data();
  dtQueryFilter f = d.Filter(areaMask);
  float cv[kMaxCorners * 3];
  unsigned char cf[kMaxCorners];
  dtPolyRef cp[kMaxCorners];
  // Detour drops corners that are almost underfoot and cuts the list after the first off-mesh
  // link, so checking the last corner is enough to find a link or the end.
  int n = s.corridor.findCorners(cv, cf, cp, kMaxCorners, d.query, &f);
  if (n == 0) {
    // Within a hair of the end: stand on it.
    s.vel = s.dvel = Vec3(0.0f);
    // With a stopping distance the agent is meant to halt short, so it closes the last gap only
    // without one.
    if (stoppingDistance <= 0 && glm::length(ToVec(s.corridor.getTarget()) - s.pos) > 0) {
      s.corridor.movePosition(s.corridor.getTarget(), d.query, &f);
      s.pos = ToVec(s.corridor.getPos());
      s.remainingDirty = true;
      WriteTransform();
    }
    s.steer = s.pos;
    return;
  }
  const Vec3 c0 = ToVec(cv);
  s.steer = c0;
  const bool lastIsLink = cf[n - 1] & DT_STRAIGHTPATH_OFFMESH_CONNECTION;
  const bool lastIsEnd = cf[n - 1] & DT_STRAIGHTPATH_END;
  Vec3 to = c0 - s.pos;
  // Steering is flat; the height comes from the corridor after the move.
  to.y = 0;
  const float dist = Flat(to);

  auto takeLink = [&] {
    dtPolyRef refs[2];
    float a[3], b[3];
    dtPolyRef linkRef = cp[n - 1];
    // Moves the corridor to the far side of the link and gives the link's ends in the direction of
    // travel.
    if (!s.corridor.moveOverOffmeshConnection(linkRef, refs, a, b, d.query)) return false;
    s.onLink = true;
    // Starts from where the agent stands, not from the link's exact start, so it does not jump.
    s.linkStart = s.pos;
    s.linkEnd = ToVec(b);
    s.linkT = 0;
    OffMeshLinkData ld;
    if (const dtOffMeshConnection* con = d.mesh->getOffMeshConnectionByRef(linkRef))
      if (con->userId < d.links.size()) ld = d.links[con->userId];
    // Overrides the authored ends, which are the other way round when a link is crossed backwards.
    ld.start = ToVec(a);
    ld.end = ToVec(b);
    s.linkData = ld;
    s.remainingDirty = true;
    return true;
  };

  if (n == 1 && lastIsLink && dist <= kLinkReach) {
    if (takeLink()) StepLink(dt);
    return;
  }

  float desired = std::max(0.0f, speed);
  if (lastIsEnd) {
    float pathLeft = 0;
    Vec3 prev = s.pos;
    for (int i = 0; i < n; ++i) {
      Vec3 p = ToVec(&cv[i * 3]);
      pathLeft += glm::length(Vec3(p.x - prev.x, 0, p.z - prev.z));
      prev = p;
    }
    float toStop = pathLeft - std::max(0.0f, stoppingDistance);
    if (toStop <= 1e-4f) {
      s.vel = s.dvel = Vec3(0.0f);
      return;
    }
    // The highest speed from which the agent can still stop in the distance left, v = sqrt(2ad).
    // With acceleration 8 and 0.25 to go it is sqrt(4) = 2; braking from 3.5 starts about 0.77
    // before the stop.
    if (autoBraking && acceleration > 0) desired = std::min(desired, std::sqrt(2.0f * acceleration * toStop));
  }
  Vec3 dir = dist > 1e-6f ? to / dist : Vec3(0.0f);
  s.dvel = dir * desired;
  if (acceleration > 0)
    s.vel = engine::MoveTowards(s.vel, s.dvel, acceleration * dt);
  else
    s.vel = s.dvel;
  Vec3 step = s.vel * dt;
  float stepLen = Flat(step);
  Vec3 next = s.pos + step;
  bool arrive = false, atLink = false;
  if (n == 1 && lastIsEnd) {
    // Cuts the last step so that it does not overshoot: with 0.2 to go and a step of 0.35, the
    // agent moves 0.2 and stops.
    float stopAt = std::max(0.0f, dist - std::max(0.0f, stoppingDistance));
    if (stepLen >= stopAt) {
      next = s.pos + dir * stopAt;
      arrive = true;
    }
  } else if (n == 1 && lastIsLink && stepLen >= dist) {
    next = c0;
    atLink = true;
  }
  float np[3];
  ToArr(next, np);
  // The corridor keeps the move on the mesh, so the point reached can differ from the one asked
  // for and is read back.
  s.corridor.movePosition(np, d.query, &f);
  s.pos = ToVec(s.corridor.getPos());
  s.remainingDirty = true;
  if (arrive) s.vel = s.dvel = Vec3(0.0f);

  if (updateRotation) {
    Vec3 v = s.vel;
    v.y = 0;
    if (glm::length(v) > 1e-3f) {
      Vec3 fwd = transform().forward();
      float current = std::atan2(fwd.x, fwd.z) * engine::kRad2Deg;
      float target = std::atan2(v.x, v.z) * engine::kRad2Deg;
      // From 170 to -170 degrees the raw difference is -340, which wraps to 20. At 120 degrees per
      // second and dt 0.1 the turn is held to 12, giving 182.
      float delta = WrapDegrees(target - current);
      float maxTurn = std::max(0.0f, angularSpeed) * dt;
      float turned = current + std::clamp(delta, -maxTurn, maxTurn);
      // Turning also changes the transform's version, so it comes before WriteTransform, which
      // records it. Pitch and roll are set to zero.
      transform().SetRotation(engine::Euler(0, turned, 0));
    }
  }
  WriteTransform();
  if (atLink && takeLink()) {
    s.vel = s.dvel;
    WriteTransform();
  }
}

}  // namespace nav
