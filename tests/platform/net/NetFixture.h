/*
 * Gives the room tests their content and short ways to look into each client. TestContent
 * registers the component types and builds the templates and scenes that name them, and Options
 * hands that content to MultiClient. Spawn, IdOf and Probe then lead from a creation on one
 * client, through its view id, to the copy of the same object on another. Hooks turns the room's
 * callbacks into a list of short texts in the order they came. The lookups give null or 0 when
 * there is nothing to find, so tests can poll them while they step the clients.
 */
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "NetProbe.h"
#include "platform/engine/Engine.h"
#include "platform/net/Client.h"
#include "platform/net/Hub.h"
#include "platform/net/NetView.h"
#include "platform/net/RegisterTypes.h"
#include "platform/engine/EngineTypes.h"
#include "support/MultiClient.h"

namespace nettest {

// Name and version of the game joined by a slash. The hub's server finds a room's buffer by this
// key and the room name, so it has to agree with what the clients say when they connect.
inline const std::string kAppKey = "citygame/1.0";

// Templates and scenes the service tests play with.
inline std::shared_ptr<engine::Content> TestContent() {
  // Options builds new content on each call, so these registrations run many times in one process
  // and have to bear it.
  engine::RegisterEngineTypes();
  net::RegisterTypes();
  RegisterProbe();
  auto c = std::make_shared<engine::Content>();
  c->AddTemplate("Probe", engine::Json::parse(R"({"name": "Probe", "components": [
      {"type": "NetView"}, {"type": "NetProbe"}, {"type": "NetTransformView"}]})"));
  // Has a second view on its child, so one creation needs two ids.
  c->AddTemplate("Twin", engine::Json::parse(R"({"name": "Twin", "components": [{"type": "NetView"}, {"type": "NetProbe"}],
      "children": [{"name": "Gifts", "components": [{"type": "NetView"}, {"type": "NetProbe"}]}]})"));
  // Exists to be refused: an object without a NetView cannot be created over the network.
  c->AddTemplate("NoView", engine::Json::parse(R"({"name": "NoView"})"));
  // The view id is fixed in the scene, so each client that loads it has view 5 without a creation
  // being sent.
  c->AddScene("Arena", engine::Json::parse(R"({"name": "Arena", "objects": [
      {"name": "Board", "components": [{"type": "NetView", "viewId": 5}, {"type": "NetProbe"}]}]})"));
  c->AddScene("Menu", engine::Json::parse(R"({"name": "Menu", "objects": []})"));
  return c;
}

inline testsupport::MultiClientOptions Options() {
  testsupport::MultiClientOptions o;
  o.content = TestContent();
  return o;
}

// Room callbacks as lambdas, registered for as long as it lives.
struct Hooks : net::Callbacks {
  // Used again in the destructor, so the client has to outlive the hooks.
  net::Client* client = nullptr;
  std::vector<std::string> log;
  // Runs inside the callback, after "joined" is logged. A level load started here begins before
  // the client handles anything that follows the join.
  std::function<void()> joined;
  // The client is given this object's address, so a Hooks must stay where it was built.
  explicit Hooks(net::Client& c) : client(&c) { c.addCallbacks(this); }
  ~Hooks() override { client->removeCallbacks(this); }
  void onConnected() override { log.push_back("connected"); }
  void onLobbyJoined() override { log.push_back("lobby"); }
  void onRoomList(const std::vector<net::RoomEntry>& rooms) override { log.push_back("list " + std::to_string(rooms.size())); }
  void onRoomCreated() override { log.push_back("created"); }
  void onRoomJoined() override {
    log.push_back("joined");
    if (joined) joined();
  }
  void onRoomLeft() override { log.push_back("left room"); }
  void onCreateFailed(net::Err e, const std::string&) override { log.push_back("create failed " + std::string(net::errName(e))); }
  void onJoinFailed(net::Err e, const std::string&) override { log.push_back("join failed " + std::string(net::errName(e))); }
  void onRandomJoinFailed(net::Err e, const std::string&) override { log.push_back("random failed " + std::string(net::errName(e))); }
  void onDisconnected(net::DisconnectCause c) override { log.push_back("disconnected " + std::string(net::causeName(c))); }
  void onPlayerEntered(const net::Player& p) override { log.push_back("entered " + std::to_string(p.actor)); }
  void onPlayerLeft(const net::Player& p) override { log.push_back("left " + std::to_string(p.actor)); }
  void onMasterChanged(const net::Player& p) override { log.push_back("master " + std::to_string(p.actor)); }
  // Each changed pair adds a space, its key and its value, so an empty change logs just "room
  // props".
  void onRoomPropsChanged(const net::Props& ch) override {
    std::string s;
    for (auto& [k, v] : ch) s += " " + k + "=" + v.ToString();
    log.push_back("room props" + s);
  }
  void onPlayerPropsChanged(const net::Player& p, const net::Props& ch) override {
    std::string s;
    for (auto& [k, v] : ch) s += " " + k + "=" + v.ToString();
    log.push_back("player " + std::to_string(p.actor) + " props" + s);
  }
  // Relies on the view already having its new owner when the callback runs: view 7 going from
  // actor 1 to actor 2 logs "owner 7 1->2".
  void onOwnershipTransferred(net::NetView& v, int prev) override {
    log.push_back("owner " + std::to_string(v.id()) + " " + std::to_string(prev) + "->" + std::to_string(v.owner()));
  }
  void onOwnershipTransferFailed(net::NetView& v, int req) override { log.push_back("transfer failed " + std::to_string(v.id())); }
  // Compares whole entries, unlike LogHas, which looks for a fragment.
  bool has(const std::string& s) const { return std::find(log.begin(), log.end(), s) != log.end(); }
};

// Null as long as the client has no such view, so it serves both as a wait condition and as a
// check that an object is gone. The pointer is good only while that copy exists.
inline NetProbe* Probe(testsupport::MultiClient& mc, int client, int viewId) {
  net::NetView* v = mc.net(client).findView(viewId);
  return v ? v->GetComponent<NetProbe>() : nullptr;
}

// Creates the object with the given client as the current one, which makes that client's player
// the owner. Null when the creation is refused.
inline engine::GameObject* Spawn(testsupport::MultiClient& mc, int client, const std::string& tmpl = "Probe",
                                 engine::Vec3 pos = engine::Vec3(0.0f)) {
  return mc.With(client, [&] { return mc.net(client).instantiate(tmpl, pos, engine::QuatIdentity()); });
}

// 0 stands for no object. A given object needs its NetView on itself; one on a child is not looked
// for.
inline int IdOf(engine::GameObject* go) { return go ? go->GetComponent<net::NetView>()->id() : 0; }

inline bool LogHas(engine::Client& c, const std::string& fragment) { return c.log().Contains(fragment); }

}  // namespace nettest
