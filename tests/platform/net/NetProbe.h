/*
 * Writes a line of text into calls for each remote call it receives, so a test can compare what
 * arrived, in which order and, for some calls, from whom. Awake registers the handlers and the
 * stream observer with the view on the same object, so that view must exist by then. The stream
 * methods carry writeValue from the sending copy to streamValue and streamVec on the receiving
 * one.
 */
#pragma once
// A networked test component: remote calls with every sender rule and a few
// argument shapes, and a small state stream.
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"

namespace nettest {

struct NetProbe : engine::Component, net::IStreamObserver {
  std::vector<std::string> calls;  // "Method(args) from N"
  int streamValue = 0;
  engine::Vec3 streamVec{0.0f};
  int streamReads = 0;
  int writeValue = 0;
  bool enableHits = false;
  int enabledWithId = -1;

  net::NetView* view() { return GetComponent<net::NetView>(); }

  void Awake() override {
    auto* v = view();
    v->registerRpc("Note", this, &NetProbe::Note);
    // The sender rule is given at registration and the handlers check nothing themselves, so an
    // entry in calls means the call was let through.
    v->registerRpc("OwnerOnly", this, &NetProbe::OwnerOnly, net::SenderRule::ViewOwner);
    v->registerRpc("NotOwner", this, &NetProbe::NotOwner, net::SenderRule::NotViewOwner);
    v->registerRpc("MasterOnly", this, &NetProbe::MasterOnly, net::SenderRule::Master);
    v->registerRpc("Typed", this, &NetProbe::Typed);
    v->registerRpc("Colors", this, &NetProbe::Colors);
    v->registerRpc("Maybe", this, &NetProbe::Maybe);
    v->registerRpc("Stats", this, &NetProbe::Stats);
    v->observe(this);
  }
  // A snapshot: a later change of the view's id does not show here, and -1 means OnEnable has not
  // run.
  void OnEnable() override { enabledWithId = view()->id(); }

  void Note(const std::string& s, const net::MessageInfo& info) { calls.push_back("Note(" + s + ") from " + std::to_string(info.sender)); }
  void OwnerOnly(int x, const net::MessageInfo& info) { calls.push_back("OwnerOnly(" + std::to_string(x) + ") from " + std::to_string(info.sender)); }
  void NotOwner(const net::MessageInfo& info) { calls.push_back("NotOwner from " + std::to_string(info.sender)); }
  void MasterOnly(const net::MessageInfo& info) { calls.push_back("MasterOnly from " + std::to_string(info.sender)); }
  void Typed(int i, float f, const std::string& s, engine::Vec3 v) {
    calls.push_back("Typed(" + std::to_string(i) + "," + engine::ToText(f) + "," + s + "," + engine::ToText(v.x) + ")");
  }
  void Colors(net::Rest<std::string> colors) {
    std::string s;
    // The comma goes in only once s has text, so "red" and "blue" give "red,blue" with no leading
    // comma.
    for (auto& c : colors) s += (s.empty() ? "" : ",") + c;
    calls.push_back("Colors(" + s + ")");
  }
  void Maybe(std::optional<int> id) { calls.push_back(id ? "Maybe(" + std::to_string(*id) + ")" : "Maybe(none)"); }
  void Stats(int kills, int deaths) { calls.push_back("Stats(" + std::to_string(kills) + "," + std::to_string(deaths) + ")"); }

  void OnStreamWrite(net::StreamWriter& out, const net::MessageInfo&) override {
    // OnStreamRead must take the same two values in the same order. A writeValue of 7 arrives as 7
    // and (7, 0, 0).
    out.Write(int32_t(writeValue));
    out.Write(engine::Vec3(float(writeValue), 0, 0));
  }
  void OnStreamRead(net::StreamReader& in, const net::MessageInfo&) override {
    // Counting the reads tells a repeated value apart from no update at all.
    ++streamReads;
    in.Read(streamValue);
    in.Read(streamVec);
  }
};

inline void RegisterProbe() { engine::ComponentRegistry::Global().Register<NetProbe>("NetProbe"); }

}  // namespace nettest
