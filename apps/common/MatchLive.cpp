/*
 * Connects a match's phones to a viewer feed and reads back what the live stream did.
 * ProvideViewers installs a socket or file feed as the phone's LiveStream service, ViewersHost
 * finds the name to type, and ConnectLivePanel enters it through the panel's own controls. The
 * remaining functions only read the scenes: ZombieStates takes a snapshot of all phones, which
 * ZombieLine then counts for one of them.
 */
#include "MatchLive.h"

#include <algorithm>
#include <memory>

#include "live/TikTokLiveGameManager.h"
#include "live/TikTokLiveGiftUnit.h"
#include "live/ZombieNPC.h"
#include "platform/engine/GameObject.h"
#include "platform/net/NetView.h"
#include "platform/services/ClientServices.h"
#include "platform/services/FileLiveFeed.h"
#include "platform/services/SocketLiveFeed.h"

namespace citygame {

// Five digits at most keeps the later stoi from overflowing. "123456" therefore counts as a file
// name, while "99999" counts as a port and is then refused by the range check; "./8080" names a
// file made of digits.
bool IsViewersPort(const std::string& viewers) {
  return !viewers.empty() && viewers.size() <= 5 &&
         std::all_of(viewers.begin(), viewers.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ProvideViewers(engine::Client& phone, const std::string& viewers, std::string& error) {
  if (viewers.empty()) {
    error = "--viewers needs a feed file or a port";
    return false;
  }
  engine::CurrentClientScope scope(phone);
  if (IsViewersPort(viewers)) {
    int port = std::stoi(viewers);
    if (port < 1 || port > 65535) {
      error = "--viewers: " + viewers + " is not a port";
      return false;
    }
    services::Provide<services::LiveStream>(phone, std::make_shared<services::SocketLiveFeed>(phone, uint16_t(port)));
    return true;
  }
  services::Provide<services::LiveStream>(phone, std::make_shared<services::FileLiveFeed>(phone, viewers));
  return true;
}

std::string ViewersHost(engine::Client& phone) {
  // The cast gives null both when no feed is installed and when it is a socket feed, so either
  // case falls back to "streamer".
  auto* feed = dynamic_cast<services::FileLiveFeed*>(services::Find<services::LiveStream>(phone));
  return feed && !feed->feedHost().empty() ? feed->feedHost() : std::string("streamer");
}

bool ConnectLivePanel(engine::Client& phone, const std::string& host) {
  engine::CurrentClientScope scope(phone);
  auto* panel = phone.scene().FindObjectOfType<live::TikTokLiveGameManager>();
  if (!panel || !panel->ifHostId || !panel->btnConnect) return false;
  // The text must be in place before the click, which is what starts the connection.
  panel->ifHostId->SetText(host);
  panel->btnConnect->Click();
  return true;
}

std::vector<ZombieState> ZombieStates(engine::Runtime& runtime) {
  std::vector<ZombieState> out;
  for (size_t i = 0; i < runtime.clientCount(); ++i) {
    std::vector<ZombieState> one;
    for (auto* z : runtime.client(i).scene().FindObjectsOfType<live::ZombieNPC>()) {
      // A zombie without a network view has no id to sort or match by, so it is left out.
      if (!z->view()) continue;
      ZombieState s;
      s.client = int(i);
      s.viewId = z->view()->id();
      s.owner = z->isOwner();
      s.position = z->transform().position();
      s.health = z->health;
      s.dead = z->_isDead;
      s.state = int(z->currentState);
      one.push_back(s);
    }
    // Sorting each phone's share makes the result independent of the order in which the scene
    // returns its objects, so logs and hashes can be compared.
    std::sort(one.begin(), one.end(), [](const ZombieState& a, const ZombieState& b) { return a.viewId < b.viewId; });
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

std::string ZombieLine(const std::vector<ZombieState>& zombies, int client) {
  int own = 0, seen = 0;
  for (const ZombieState& z : zombies)
    if (z.client == client) (z.owner ? own : seen) += 1;
  return "zombies " + std::to_string(own) + " own, " + std::to_string(seen) + " seen";
}

std::string LivePanelStatus(engine::Client& phone) {
  auto* panel = phone.scene().FindObjectOfType<live::TikTokLiveGameManager>();
  if (!panel || !panel->txtStatusTitle) return "";
  std::string s = panel->txtStatusTitle->text;
  // The host is added only while its label is active; otherwise the title stands alone.
  if (panel->txtStatusHostId && panel->txtStatusHostId->gameObject().activeSelf())
    s += " " + panel->txtStatusHostId->text;
  return s;
}

int GiftPopups(engine::Client& phone) {
  return int(phone.scene().FindObjectsOfType<live::TikTokLiveGiftUnit>().size());
}

}  // namespace citygame
