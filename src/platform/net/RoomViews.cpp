// Networked objects, their owners, calls and streams, and the room buffer.
#include "platform/net/RoomServer.h"

#include <algorithm>

#include "platform/net/RoomServerParts.h"

namespace net {

using namespace proto;

// ---- handlers: objects and calls ------------------------------------------------------------

uint64_t RoomServer::AddRecord(Room& r, RoomBuffer::Record rec) {
  // Copied out first, because rec is moved into the buffer before the warnings need its sender.
  int sender = rec.sender;
  uint64_t seq = 0;
  switch (r.buffer.Add(std::move(rec), seq)) {
    case RoomBuffer::Added::Kept: break;
    case RoomBuffer::Added::EvictedOwn:
      BufferWarning(r, sender, "over its share of the room buffer; its own oldest buffered call goes");
      break;
    case RoomBuffer::Added::EvictedLargest:
      BufferWarning(r, sender, "adding to a full room buffer; the largest holder's oldest buffered call goes");
      break;
    case RoomBuffer::Added::Refused:
      BufferWarning(r, sender, "over its share of the room buffer with nothing of its own left to give up; not kept");
      break;
  }
  return seq;
}

void RoomServer::BufferWarning(Room& r, int sender, const std::string& what) {
  // One line a second per room at most: a flood must not flood the log too.
  if (now_ < r.nextBufferWarning) return;
  // A warning at 12.0 silences the room until 13.0, whichever actor causes the next one.
  r.nextBufferWarning = now_ + 1.0;
  log_->Warning("roomserver: room '" + r.name + "': actor " + std::to_string(sender) + " is " + what);
}

// Takes an object out of both the buffer and the registry, so that a late joiner gets neither its
// creation nor calls to its views. The registry goes last: the iterator and the creation's
// sequence number come from the entry it erases.
void RoomServer::RemoveObject(Room& r, int32_t root) {
  auto it = r.views.objects().find(root);
  if (it == r.views.objects().end()) return;
  for (int32_t id : it->second.created.ids) r.buffer.RemoveCallsOf(id);
  r.buffer.Remove(it->second.seq);
  r.views.Remove(root);
}

void RoomServer::Replay(Room& r, PlayerRec& to) {
  // Scene views first, removed and handed over: nothing later depends on when that happened,
  // since a buffered call carries whether its sender owned the view then.
  r.views.removedSceneViews().ForEach([&](int32_t id, int sender) { SendTo(to.peer, Destroyed{sender, id}); });
  // The previous owner is sent as 0 because a scene view belongs to the room until it is handed
  // over.
  for (auto& [id, owner] : r.views.sceneOwners()) SendTo(to.peer, OwnerChanged{id, owner, 0});
  for (auto& [seq, rec] : r.buffer.records()) {
    switch (rec.kind) {
      case RoomBuffer::Kind::Creation: {
        auto it = r.views.objects().find(rec.viewId);
        if (it == r.views.objects().end()) break;
        const ObjRec& o = it->second;
        const Instantiated& c = o.created;
        if (o.owners.empty() || o.owners[0] == c.owner) {
          SendTo(to.peer, c);
        } else {
          // The stored creation keeps its first owner, so the current one is put into a copy. If
          // actor 2 created the object and its first view went to actor 3, the joiner gets it with
          // owner 3 and creator 2.
          Instantiated now = c;  // it went to someone else since
          now.owner = o.owners[0];
          SendTo(to.peer, now);
        }
        // Child views handed to someone else since.
        for (size_t i = 1; i < c.ids.size() && i < o.owners.size(); ++i)
          if (o.owners[i] != c.creator) SendTo(to.peer, OwnerChanged{c.ids[i], o.owners[i], c.creator});
        break;
      }
      case RoomBuffer::Kind::Call:
        // This matters when the joining player holds the actor number that sent the call, as a
        // returning player can: a call meant for others must not come back to its sender.
        if (rec.othersOnly && rec.sender == to.actor) break;
        SendBytes(to.peer, rec.encoded, true);
        break;
    }
  }
}

template <>
void RoomServer::Handle(Peer& p, Instantiate& m) {
  if (!p.room) return Drop(&p, "instantiate outside a room");
  Room& r = *p.room;
  // The lookup would insert a blank player if the seat were missing, so it relies on p.actor being
  // seated whenever p.room is set.
  PlayerRec& pl = r.players[p.actor];
  if (m.tmpl.empty() || m.tmpl.size() > opt_.maxNameBytes) return Refuse(p, "instantiate with a bad template name");
  if (m.ids.empty() || m.ids.size() > opt_.maxViewsPerObject) return Refuse(p, "instantiate with a bad number of views");
  if (r.views.objects().size() >= opt_.maxObjectsPerRoom) return Refuse(p, "the room holds too many networked objects");
  // Ids come from the sender's own range, each new and rising: none is ever reused in a room.
  int32_t last = pl.lastSerial;
  for (int32_t id : m.ids) {
    if (id <= 0 || ActorOfViewId(id) != p.actor) return Refuse(p, "view id " + std::to_string(id) + " is not the sender's");
    int32_t serial = id % kIdsPerActor;
    if (serial <= last) return Refuse(p, "view id " + std::to_string(id) + " was used before");
    last = serial;
  }
  // Stored only once the whole list has passed, so a bad id spends none of them. With 3 as the
  // last serial, 4, 5, 7 pass and leave 7, while 4, 4 is refused. A refusal by the buffer further
  // down still leaves the ids spent.
  pl.lastSerial = last;
  ObjRec o;
  o.created = Instantiated{p.actor, p.actor, now_, std::move(m.tmpl), m.pos, m.rot, m.group, std::move(m.data), std::move(m.ids)};
  const Instantiated& c = o.created;
  o.owners.assign(c.ids.size(), p.actor);
  RoomBuffer::Record rec{RoomBuffer::Kind::Creation, o.root(), "", p.actor, false, {}, 0};
  // The cost counted against the buffer's bounds: a 10-byte template name, 20 bytes of data and 3
  // views make 64 + 10 + 20 + 24 = 118.
  rec.bytes = kRecordOverhead + c.tmpl.size() + ValueBytes(c.data) + c.ids.size() * 8;
  o.seq = AddRecord(r, std::move(rec));
  // Checked before anything is sent or registered: an object without a creation record would be
  // missing for later joiners.
  if (!o.seq) return Refuse(p, "the room buffer has no room for another object of this player");
  // Must come before the move below, since c refers into o.
  Broadcast(r, c, p.actor);
  r.views.Add(std::move(o));
}

template <>
void RoomServer::Handle(Peer& p, Destroy& m) {
  if (!p.room) return Drop(&p, "destroy outside a room");
  Room& r = *p.room;
  if (!ViewKnown(r, m.viewId)) return Drop(&p, "destroy of unknown view " + std::to_string(m.viewId));
  // A view with owner 0 is controlled by the master, so with master 3 only actor 3 passes for it.
  if (Controller(r, OwnerOf(r, m.viewId)) != p.actor)
    return Refuse(p, "only the owner may destroy view " + std::to_string(m.viewId));
  // A scene view has no object or creation record. Its buffered calls go, and the removal is
  // remembered so that Replay can tell later joiners.
  if (m.viewId < kIdsPerActor) {
    r.buffer.RemoveCallsOf(m.viewId);
    r.views.RemoveSceneView(m.viewId, p.actor);
    Broadcast(r, Destroyed{p.actor, m.viewId}, p.actor);
    return;
  }
  int32_t root = r.views.RootOf(m.viewId);
  // Someone who was handed only a child view passes the owner check above but stops here, so they
  // cannot destroy the whole object.
  if (root != m.viewId) return Refuse(p, "destroy names an object by its first view");
  RemoveObject(r, root);
  Broadcast(r, Destroyed{p.actor, root}, p.actor);
}

template <>
void RoomServer::Handle(Peer& p, DestroyPlayerObjects& m) {
  if (!p.room) return Drop(&p, "destroy outside a room");
  Room& r = *p.room;
  if (m.actor != p.actor && p.actor != r.master) return Refuse(p, "only the master may destroy another player's objects");
  // Goes by who owns the first view now, not by who created the object: one given away survives,
  // one received is destroyed. ObjectsOf returns its own list, so removing objects while walking
  // it is sound.
  for (int32_t root : r.views.ObjectsOf(m.actor)) RemoveObject(r, root);
  Broadcast(r, PlayerObjectsDestroyed{p.actor, m.actor}, p.actor);
}

template <>
void RoomServer::Handle(Peer& p, DestroyAll&) {
  if (!p.room) return Drop(&p, "destroy outside a room");
  Room& r = *p.room;
  if (p.actor != r.master) return Refuse(p, "only the master may destroy everything in the room");
  // Creations and calls go; who holds which scene view, and which are gone, stays true.
  r.views.ClearObjects();
  // The players' lastSerial values are left alone, so the ids of the destroyed objects stay spent.
  r.buffer.Clear();
  Broadcast(r, AllDestroyed{p.actor}, p.actor);
}

template <>
void RoomServer::Handle(Peer& p, Rpc& m) {
  if (!p.room) return Drop(&p, "a call outside a room");
  Room& r = *p.room;
  if (m.method.empty() || m.method.size() > opt_.maxNameBytes) return Drop(&p, "a call with a bad method name");
  if (m.args.size() > opt_.maxCallArgs) return Drop(&p, "a call with too many arguments");
  if (!ViewKnown(r, m.viewId)) return Drop(&p, "call '" + m.method + "' to unknown view " + std::to_string(m.viewId));
  // Takes the method and arguments out of m, so the code below reads the name from out.
  RpcCall out{p.actor, now_, m.viewId, std::move(m.method), std::move(m.args)};
  Bytes& b = relay_;
  std::string err;
  if (!Encode(out, b, &err, opt_.limits)) return Drop(&p, "call: " + err);
  // A call to one player ends here and is never buffered.
  if (m.target == Target::Player) {
    auto it = r.players.find(m.toActor);
    if (it == r.players.end() || it->second.inactive) return Drop(&p, "call '" + out.method + "' to a player not in the room");
    SendBytes(it->second.peer, b, true);
    return;
  }
  // A call to all already ran on its sender.
  BroadcastBytes(r, b, p.actor, true);
  // Room is made before the new call is added: with keep at 3, the sender's calls of this method
  // on this view are cut to the newest 2, and the new one makes 3. Replace-latest wins over keep.
  if (!IsBuffered(m.target)) return;
  // A replace-latest call replaces only its own sender's earlier one.
  if (m.buffering == Buffering::ReplaceLatest) r.buffer.RemoveCalls(m.viewId, out.method, p.actor);
  // A sender may ask the room to keep fewer of its own calls, never more than the bound.
  else if (m.keep > 0) r.buffer.KeepNewestCalls(m.viewId, out.method, p.actor, m.keep - 1);
  // Late joiners check the sender against the owner and master at the time the room took the call.
  bool senderOwned = Controller(r, OwnerOf(r, m.viewId)) == p.actor;
  bool senderWasMaster = p.actor == r.master;
  // Copied because out is moved into the buffered form next, while the record still needs the
  // name.
  std::string method = out.method;
  Bytes replay;
  // Encoded a second time because the buffered form also carries the two flags, which the live
  // call lacks.
  if (!Encode(BufferedCall{std::move(out), senderOwned, senderWasMaster}, replay, &err, opt_.limits)) return Drop(&p, "call: " + err);
  size_t bytes = kRecordOverhead + replay.size();
  // Players present have already received the call, so if the buffer refuses it only later joiners
  // miss it.
  AddRecord(r, RoomBuffer::Record{RoomBuffer::Kind::Call, m.viewId, std::move(method), p.actor,
                                  m.target == Target::OthersBuffered, std::move(replay), bytes});
}

template <>
void RoomServer::Handle(Peer& p, Stream& m) {
  if (!p.room) return Drop(&p, "a stream outside a room");
  Room& r = *p.room;
  if (!ViewKnown(r, m.viewId)) return Drop(&p, "stream to unknown view " + std::to_string(m.viewId));
  if (Controller(r, OwnerOf(r, m.viewId)) != p.actor)
    return Drop(&p, "stream of view " + std::to_string(m.viewId) + " from a player who does not own it");
  // Sent unreliably and not buffered, so a lost frame is not kept for anyone, and later joiners
  // start from the next one.
  Broadcast(r, StreamData{p.actor, now_, m.viewId, m.seq, std::move(m.frames)}, p.actor, false);
}

template <>
void RoomServer::Handle(Peer& p, RaiseEvent& m) {
  if (!p.room) return Drop(&p, "an event outside a room");
  Room& r = *p.room;
  EventData out{p.actor, m.code, std::move(m.content)};
  switch (m.to) {
    // No actor is numbered -1, so nobody is left out and the sender gets its own event back.
    // Events are not buffered in any of these cases.
    case EventTo::All: Broadcast(r, out, -1, m.reliable); break;
    case EventTo::Others: Broadcast(r, out, p.actor, m.reliable); break;
    case EventTo::MasterOnly: {
      auto it = r.players.find(r.master);
      // The master may be the sender itself. Without a connected master the event ends here.
      if (it != r.players.end() && it->second.peer) SendTo(it->second.peer, out, m.reliable);
      break;
    }
  }
}

template <>
void RoomServer::Handle(Peer& p, TransferOwnership& m) {
  if (!p.room) return Drop(&p, "a transfer outside a room");
  Room& r = *p.room;
  // Drops the request and also answers the sender, naming the view and the reason, so that it
  // learns the transfer did not happen.
  auto refuse = [&](const std::string& why) {
    Drop(&p, why);
    SendTo(p.id, OwnershipRefused{m.viewId, p.actor, why});
  };
  if (!ViewKnown(r, m.viewId)) return refuse("transfer of unknown view " + std::to_string(m.viewId));
  // Read before SetOwner overwrites it, as the announcement carries the old owner. When master 1
  // hands a room view to actor 4, the old owner sent is 0, not 1.
  int prev = OwnerOf(r, m.viewId);
  if (Controller(r, prev) != p.actor) return refuse("only the owner may hand over view " + std::to_string(m.viewId));
  auto to = r.players.find(m.newOwner);
  if (to == r.players.end() || to->second.inactive)
    return refuse("view " + std::to_string(m.viewId) + " cannot go to a player who is not in the room");
  // Changes this one view only; the other views of the same object keep their owners.
  r.views.SetOwner(m.viewId, m.newOwner);
  // Goes to the sender too, unlike a destroy: the change of owner is announced to everyone once
  // the room has accepted it.
  Broadcast(r, OwnerChanged{m.viewId, m.newOwner, prev}, -1);
}


}  // namespace net
