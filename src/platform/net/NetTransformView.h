#pragma once
// Synchronises a networked object's transform: the owner streams it, every
// other copy moves towards the last received pose. Switched off, it neither
// sends nor applies anything (a seated character follows its seat instead).
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include <memory>
#include "platform/net/StreamObserver.h"

namespace net {

class NetView;

class NetTransformView : public engine::Component, public IStreamObserver {
 public:
  bool syncPosition = true;
  bool syncRotation = true;
  bool syncScale = false;
  // A jump longer than this is taken at once instead of smoothed.
  float teleportDistance = 5.0f;
  static void Fields(engine::FieldTable<NetTransformView>& t) {
    t.field("syncPosition", &NetTransformView::syncPosition)
        .field("syncRotation", &NetTransformView::syncRotation)
        .field("syncScale", &NetTransformView::syncScale)
        .field("teleportDistance", &NetTransformView::teleportDistance);
  }

  void Awake() override;
  void OnEnable() override { hasTarget_ = false; }
  void Update() override;
  void OnDestroy() override;

  void OnStreamWrite(StreamWriter& out, const MessageInfo& info) override;
  void OnStreamRead(StreamReader& in, const MessageInfo& info) override;

  bool hasTarget() const { return hasTarget_; }
  engine::Vec3 targetPosition() const { return netPos_; }

 private:
  // Not a Ref: a pool's recycling makes Refs stale, and a reused object keeps its view.
  NetView* view() const;
  NetView* view_ = nullptr;
  std::weak_ptr<engine::LifeToken> viewLife_;
  bool hasTarget_ = false;
  engine::Vec3 netPos_{0.0f}, netScale_{1.0f};
  engine::Quat netRot_{1.0f, 0.0f, 0.0f, 0.0f};
  float posSpeed_ = 0, rotSpeed_ = 0;  // per second, to arrive by the next update
};

}  // namespace net
