#pragma once
// A pool of pedestrians the master client keeps, inactive, under one object and
// hands to a player who asks. Nothing in the match sends its calls yet, and no
// scene places it; its receivers keep to who may ask what.
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/net/CallbacksComponent.h"
#include "platform/net/Types.h"

namespace net {
class NetView;
}

namespace gameplay {

class NPCPoolManager : public net::CallbacksComponent {
 public:
  engine::TemplateRef npcPrefab;
  engine::Ref<engine::Transform> npcPoolParent, activeNPCParent;

  static void Fields(engine::FieldTable<NPCPoolManager>& t);

  void Awake() override;
  // A pedestrian's owner puts it back: inactive, under the pool, handed to the master.
  void InPool(int id, const net::MessageInfo& info);
  // A player asks the master for a pedestrian at a position.
  void FromPool(int ActorNr, engine::Vec3 position, const net::MessageInfo& info);
  // The master hands the pedestrian out on every phone.
  void ActiveNPC(int IDNPC, engine::Vec3 position);

 private:
  net::NetView* view_ = nullptr;
};

}  // namespace gameplay
