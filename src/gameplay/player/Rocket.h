#pragma once
// A networked rocket: created by the shooter's phone, it flies straight to its
// target there, explodes on every phone, and the shooter's phone alone finds
// what the blast reaches and sends the damage calls. Other phones see it move
// through the transform sync of its template.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/net/CallbacksComponent.h"
#include "platform/net/Types.h"
#include "platform/physics/LayerMask.h"
#include "platform/physics/RaycastHit.h"

namespace net {
class NetView;
}

namespace gameplay {

class Rocket : public net::CallbacksComponent {
 public:
  static constexpr float kExplodeWithin = 0.2f;  // distance to the target that sets it off
  static constexpr float kCoverRay = 5.0f;       // how far the blast looks for cover

  engine::Vec3 direction{0.0f};
  float speed = 0;
  engine::Vec3 targetPoint{0.0f};
  int ownerViewID = 0;
  std::string nameWeapon;
  float damage = 0;
  physics::LayerMask explosionLayers;
  engine::TemplateRef explosionPref;  // its local scale x is the blast radius
  bool ignoreObstacles = false;

  static void Fields(engine::FieldTable<Rocket>& t);

  void Awake() override;
  void OnEnable() override;
  void Update() override;

  void Initialize(engine::Vec3 dir, float spd, engine::Vec3 target, int ownerID, std::string nameWeaponOwner,
                  float damageOwner);
  void Explode();
  void Explosion();
  void HitPoint(const physics::RaycastHit& hit, float damage, bool _push, float pushMultiplier);

 private:
  void Blast(float radius);
  net::NetView* view_ = nullptr;
  bool flying_ = false;  // launched on this phone and not yet exploded
};

}  // namespace gameplay
