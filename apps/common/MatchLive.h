#pragma once
// The live stream in a whole match: phone 1 is the streamer, its viewer feed
// a file or a running "citygame viewers" on a local port, and its panel
// connects as the streamer would. What the match log and hash say of the
// zombies.
#include <string>
#include <vector>

#include "platform/engine/Client.h"
#include "platform/engine/Math.h"

namespace citygame {

// One copy of a zombie on one phone.
struct ZombieState {
  int client = 0;
  int viewId = 0;
  bool owner = false;
  engine::Vec3 position{0.0f};
  float health = 0;
  bool dead = false;
  int state = 0;  // ZombieNPC::ZombieState
};

// A --viewers value that names a port rather than a file.
bool IsViewersPort(const std::string& viewers);
// Gives the phone its viewer feed: a port number (a "citygame viewers" on
// 127.0.0.1) or a feed file. False with `error` when `viewers` is neither.
bool ProvideViewers(engine::Client& phone, const std::string& viewers, std::string& error);
// The host the streamer types: the feed file's own, else "streamer".
std::string ViewersHost(engine::Client& phone);
// Types the host name into the phone's live panel and presses connect. False when the scene has no panel.
bool ConnectLivePanel(engine::Client& phone, const std::string& host);
// Every zombie copy on every phone, by phone, then by view id.
std::vector<ZombieState> ZombieStates(engine::Runtime& runtime);
// "zombies K own, M seen" for one phone.
std::string ZombieLine(const std::vector<ZombieState>& zombies, int client);
// The panel's status as the streamer reads it ("Connected to: streamer"); empty without a panel.
std::string LivePanelStatus(engine::Client& phone);
// Popups of gift units the phone shows.
int GiftPopups(engine::Client& phone);

}  // namespace citygame
