/*
 * Moves pedestrians between an inactive pool and the scene through three remote calls, registered
 * on this object's view in Awake. A put-back request deactivates the object and files it under the
 * pool parent; a take request is answered by the master alone, which picks the first pooled child
 * and broadcasts its view id and position. Ownership goes to the master on return and to the
 * asking player on release.
 */
#include "gameplay/pedestrians/NPCPoolManager.h"

#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "world/NPCManager.h"
#include "world/NPCSpawner.h"
#include "world/Pedestrian.h"

namespace gameplay {

void NPCPoolManager::Fields(engine::FieldTable<NPCPoolManager>& t) {
  t.field("npcPrefab", &NPCPoolManager::npcPrefab)
      .field("npcPoolParent", &NPCPoolManager::npcPoolParent)
      .field("activeNPCParent", &NPCPoolManager::activeNPCParent);
}

void NPCPoolManager::Awake() {
  view_ = GetComponent<net::NetView>();
  if (!view_) {
    engine::LogError("NPCPoolManager '{0}' has no NetView", name());
    return;
  }
  view_->registerRpc("InPool", this, &NPCPoolManager::InPool);
  view_->registerRpc("FromPool", this, &NPCPoolManager::FromPool);
  // Only the master hands pedestrians out.
  view_->registerRpc("ActiveNPC", this, &NPCPoolManager::ActiveNPC, net::SenderRule::Master);
}

void NPCPoolManager::InPool(int id, const net::MessageInfo& info) {
  auto& net = net::Client::For(client());
  net::NetView* v = net.findView(id);
  if (!v) return;
  // Each client that receives the request makes this check before it changes anything, so a
  // refused one leaves the pedestrian as it was.
  if (v->controller() != info.sender) {
    engine::LogError("NPCPoolManager: InPool of view {0} from player {1}, who does not own it", id, info.sender);
    return;
  }
  v->gameObject().SetActive(false);
  if (npcPoolParent) v->transform().SetParent(npcPoolParent.get());
  // Only the owner's request can move ownership; the other phones just file it.
  if (v->isMine() && net.masterActor() != 0 && v->owner() != net.masterActor())
    net.transferOwnership(*v, net.masterActor());
}

void NPCPoolManager::FromPool(int ActorNr, engine::Vec3 position, const net::MessageInfo& info) {
  auto& net = net::Client::For(client());
  if (!net.isMaster()) return;
  // The asker's number also travels as an argument and has to match the sender the network
  // reports, or one player could have a pedestrian handed to another.
  if (ActorNr != info.sender) {
    engine::LogError("NPCPoolManager: FromPool for player {0} sent by player {1}", ActorNr, info.sender);
    return;
  }
  if (!engine::IsFinite(position)) {
    engine::LogError("NPCPoolManager: FromPool with a non-finite position from player {0}", info.sender);
    return;
  }
  // An empty pool ends the request without a reply to the player who asked.
  if (!npcPoolParent || npcPoolParent->childCount() == 0) return;
  auto* v = npcPoolParent->GetChild(0)->gameObject().GetComponent<net::NetView>();
  // InPool files the object before its ownership has moved, so a request landing in between gets
  // nothing.
  if (!v || v->owner() != net.masterActor()) return;
  view_->rpc(&NPCPoolManager::ActiveNPC, net::Target::AllBuffered, v->id(), position);
  if (ActorNr != net.masterActor()) net.transferOwnership(*v, ActorNr);
}

void NPCPoolManager::ActiveNPC(int IDNPC, engine::Vec3 position) {
  net::NetView* v = net::Client::For(client()).findView(IDNPC);
  if (!v || !engine::IsFinite(position)) return;
  engine::GameObject& go = v->gameObject();
  // Position and parent are set before activation, so a pooled pedestrian does not show up first
  // at the place where it was put away.
  go.transform().SetPosition(position);
  if (activeNPCParent) go.transform().SetParent(activeNPCParent.get());
  go.SetActive(true);
  if (auto* ped = go.GetComponent<world::Pedestrian>()) {
    ped->Reactivated(scene().FindObjectOfType<world::NPCSpawner>());
    if (auto* manager = scene().FindObjectOfType<world::NPCManager>()) manager->NPCControllersList.Add(ped);
  }
}

}  // namespace gameplay
