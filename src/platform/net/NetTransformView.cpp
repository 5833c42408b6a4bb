/*
 * Streams a transform from the copy that writes and eases the reading copies towards it. Awake
 * registers the component with the nearest NetView, which then calls OnStreamWrite or
 * OnStreamRead; a read stores a target and a speed, and Update walks there frame by frame unless
 * the view is ours. Both sides need the same sync flags, because values are read in the order they
 * were written, without labels.
 */
#include "platform/net/NetTransformView.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"

namespace net {

namespace {

// A unit rotation from any finite one, however long: one too long to measure
// is scaled by its largest part first. False for (near) zero.
bool NormalizeRotation(engine::Quat& q) {
  float len = glm::length(q);
  // Components around 1e30 overflow when squared though they are finite; divided by the largest
  // one they can be measured. NaN or infinite parts stay unmeasurable and are refused below.
  if (!std::isfinite(len)) {
    float m = std::max(std::max(std::fabs(q.x), std::fabs(q.y)), std::max(std::fabs(q.z), std::fabs(q.w)));
    q = q / m;
    len = glm::length(q);
  }
  if (!std::isfinite(len) || len < 1e-4f) return false;
  engine::Quat unit = q / len;
  if (!engine::IsFinite(unit)) return false;
  q = unit;
  return true;
}

}  // namespace

void NetTransformView::Awake() {
  NetView* v = GetComponentInParent<NetView>();
  if (!v) {
    engine::LogError("net: NetTransformView on '{0}' has no NetView", gameObject().name());
    return;
  }
  view_ = v;
  viewLife_ = v->lifeToken();
  v->observe(this);
}

NetView* NetTransformView::view() const {
  // view_ is a raw pointer, so it is handed out only while the view's life token says it is alive.
  auto life = viewLife_.lock();
  return life && life->alive ? view_ : nullptr;
}

void NetTransformView::OnDestroy() {
  if (NetView* v = view()) v->unobserve(this);
}

void NetTransformView::OnStreamWrite(StreamWriter& out, const MessageInfo&) {
  if (!enabled()) return;
  engine::Transform& t = transform();
  if (syncPosition) out.Write(t.localPosition());
  if (syncRotation) out.Write(t.localRotation());
  if (syncScale) out.Write(t.localScale());
}

void NetTransformView::OnStreamRead(StreamReader& in, const MessageInfo&) {
  if (!enabled()) return;
  engine::Transform& t = transform();
  engine::Vec3 p = netPos_, s = netScale_;
  engine::Quat q = netRot_;
  bool gotPos = syncPosition && in.Read(p);
  bool gotRot = syncRotation && in.Read(q);
  bool gotScale = syncScale && in.Read(s);
  // A zero rotation is no rotation: keep the last good one.
  if (gotRot) gotRot = NormalizeRotation(q);
  NetView* v = view();
  Client* c = v ? v->netClient() : nullptr;
  float rate = c ? float(c->serializationRate()) : 10.0f;
  // The first pose after enabling is taken at once, as there is nothing sensible to ease from.
  bool snap = !hasTarget_;
  if (gotPos) {
    float d = engine::Distance(t.localPosition(), p);
    // A jump too far to measure is a teleport as well.
    if (!std::isfinite(d) || d > teleportDistance) snap = true;
    netPos_ = p;
    // A gap of 0.5 at 10 updates a second gives a speed of 5, which closes it in 0.1 seconds.
    posSpeed_ = std::isfinite(d * rate) ? d * rate : 0.0f;
  }
  if (gotRot) {
    netRot_ = q;
    rotSpeed_ = glm::degrees(glm::angle(glm::normalize(t.localRotation()) * glm::inverse(q))) * rate;
    if (!std::isfinite(rotSpeed_)) rotSpeed_ = 0;
  }
  if (gotScale) netScale_ = s;
  hasTarget_ = hasTarget_ || gotPos || gotRot || gotScale;
  if (snap) {
    if (gotPos) t.SetLocalPosition(netPos_);
    if (gotRot) t.SetLocalRotation(netRot_);
  }
  // Scale is not eased; it applies as it comes.
  if (gotScale) t.SetLocalScale(netScale_);
}

void NetTransformView::Update() {
  NetView* v = view();
  if (!hasTarget_ || !v || v->isMine()) return;
  engine::Transform& t = transform();
  float dt = scene().deltaTime();
  if (syncPosition) t.SetLocalPosition(engine::MoveTowards(t.localPosition(), netPos_, posSpeed_ * dt));
  if (syncRotation) {
    engine::Quat cur = glm::normalize(t.localRotation());
    float angle = glm::degrees(glm::angle(cur * glm::inverse(netRot_)));
    // The same turn can measure 350 or 10 degrees; the short way is meant.
    if (angle > 180.0f) angle = 360.0f - angle;
    float step = rotSpeed_ * dt;
    // The last step lands exactly on the target, and the tiny-angle test keeps the division below
    // away from zero. With 30 degrees left and a step of 10, the slerp goes a third of the way.
    if (angle <= step || angle < 1e-3f)
      t.SetLocalRotation(netRot_);
    else
      t.SetLocalRotation(engine::Slerp(cur, netRot_, step / angle));
  }
}

}  // namespace net
