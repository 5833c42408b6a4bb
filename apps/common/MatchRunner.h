#pragma once
// A whole match in one process: N phones on an in-process hub join one room,
// load the match scene and play it on the scene clock, each local character
// driven by the same scripted input (client i starts it i x clientOffset
// seconds later, so the characters do not move in step). Used by the
// "citygame match" command, its tests and the match benchmark. With a server
// the phones play against a running roomserver in real time instead, and meet
// the phones of other processes in the same room there.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/engine/Client.h"
#include "platform/engine/Texture2D.h"
#include "platform/net/Types.h"
#include "MatchPedestrians.h"
#include "gameplay/MatchHost.h"

namespace net {
class Hub;
}
namespace testsupport {
class StreamServer;
}
namespace gameplay {
class RadioController;
}

namespace citygame {

struct MatchOptions {
  int clients = 2;
  float seconds = 10;
  gameplay::GameMode mode = gameplay::GameMode::DeathMatch;
  std::string scene = "DefaultScene";
  // The scripted input every client plays; empty: none.
  std::string inputText;
  std::string inputName = "input";
  float clientOffset = 0.25f;  // seconds between two clients' starts of the script
  // Once every character has spawned, stand them side by side (along +x, slot
  // by actor) at the first district-0 waypoint with room for the row, each with
  // a weapon pickup 1.5 m in front (+z), so scripted phones meet, pick up and
  // fight. Off: they stay at their spawn points and no pickups are laid.
  bool gather = true;
  float gatherSpacing = 0.9f;
  std::vector<std::string> pickups = {"1-0-0", "4-0-0", "2-0-0", "3-0-0", "0-1-0"};  // by slot, cycled
  // Networked pedestrians made around the row once everyone has spawned, owned by the phones in turn.
  int pedestrians = 0;
  // Watch what the pedestrians go through, frame by frame, for the match log (costs a pass a frame).
  bool tallyPedestrians = false;
  uint64_t seed = 1;
  float dt = 1.0f / 60.0f;
  // Empty: an in-process hub. "udp:<host>:<port>": a running roomserver, frames
  // paced on the wall clock; the first phone joins the room or makes it, and
  // the row has at least kServerRowSlots places, by actor, whoever comes.
  std::string server;
  std::shared_ptr<const engine::Content> content;
  // >= 0: one more phone, without a script, joins the room this many seconds into the match.
  float joinLate = -1;
  // AI cars laid on the roads in their owners' yellow boxes once the match has
  // started, owned by the phones in turn (until the world spawner fills the roads).
  int cars = 0;
  // The world spawner fills each phone's streets with pedestrians, traffic and
  // pickups. Off: it makes nothing and the pedestrians the match lays stay all
  // match long, so what a test lays is all there is.
  bool populate = true;
  // > 0: the death match clock's length in seconds, in place of the scene's.
  double matchSeconds = 0;
  // Each phone signs in to a fresh account of a temporary embedded backend, so
  // the end of the match awards it.
  bool accounts = false;
  // Test radio stations on 127.0.0.1; phone 1 takes a parked car beside its
  // character and plays the first of them on the car radio.
  bool radio = false;
  // In a live match: phone 1's viewer feed (a feed file, or the port of a
  // "citygame viewers" on this machine); its panel connects once everyone has spawned.
  std::string viewers;
  // Scene seconds at which phone 1 spawns its own car beside the row, stands at its left door with
  // phone 2 at the right one, and gets a follower; the script boards, drives and gets out. Negative: none.
  float rideAt = 12.5f;
  int ridePairs = 1;  // phone 2k drives, phone 2k + 1 sits beside it, for k below this
};

// One result card as a phone shows it.
struct CardLine {
  int place = 0;
  std::string name, killsDeaths, reward, weapon, car, graffiti;  // a missing picture is "none"
};

// A signed-in phone's profile in the store.
struct AccountLine {
  int level = 0, xp = 0, kills = 0, deaths = 0;
};

// What the match hash covers, per character copy on each client.
struct CharacterState {
  int client = 0;
  int viewId = 0;
  bool owner = false;
  engine::Vec3 position{0.0f};
  float health = 0;
  bool dead = false;
  int ammo = 0;   // stored plus picked-up, over every category (owner's copy)
  int kills = 0;  // this match's, from the character's statistics (owner's copy)
  int profileKills = 0;  // the player's kills in the profile data (owner's copy)
  int deaths = 0;        // this match's (owner's copy)
  std::string favoriteWeapon;  // identifier, empty without a kill (owner's copy)
  int selectedWeapon = 0;
  std::string saying;  // the chat bubble while it shows
};

class MatchRunner {
 public:
  explicit MatchRunner(MatchOptions options);
  ~MatchRunner();
  MatchRunner(const MatchRunner&) = delete;
  MatchRunner& operator=(const MatchRunner&) = delete;

  // Connects everyone, makes the room, loads the scene on every client and
  // starts the scripts. False (with error()) when any of that fails.
  bool Start();
  // One frame of every client.
  void Step();
  // Steps until the match has lasted options.seconds.
  void Run();

  float matchTime() const;
  int frames() const { return frames_; }
  const std::string& error() const { return error_; }
  engine::Runtime& runtime() { return *runtime_; }
  const MatchOptions& options() const { return options_; }

  std::vector<CharacterState> States() const;
  // Against a server: the actor of every character phone i has shown so far, ascending.
  std::vector<int> SeenActors(int client) const;
  int LocalActor(int client) const;
  // Damage calls phone i's own character took from players of other processes.
  int HitsFromElsewhere(int client) const;
  // What the pedestrians the phone runs went through so far (with tallyPedestrians).
  PedestrianDeeds PedestrianDeedsOf(int client) const { return pedestrianTally_.Of(client); }
  // The phone that joined late (joinLate), once it has; -1 before.
  int LatePhone() const { return latePhone_; }
  void SetJoinLate(float seconds) { options_.joinLate = seconds; }
  // Phone i's chat log, one line each: the text and its colour ("Player1: hi (F24033)").
  // Cars phone i owns and cars of other phones it shows.
  struct CarCount {
    int own = 0, seen = 0;
  };
  CarCount Cars(int client) const;
  // Weapon pickups lying on phone i: each phone has its own.
  int Pickups(int client) const;
  // What the hash covers of every car copy on each phone.
  struct CarState {
    int client = 0, viewId = 0;
    engine::Vec3 position{0.0f};
    float yaw = 0;  // degrees, from the body's pose on that phone
    float health = 0;
    bool following = false, reversing = false;
  };
  std::vector<CarState> CarStates() const;
  // Lays traffic again, in turn, until the phones own `total` cars between them
  // (for runs longer than a car stays in its box); false with error() when it cannot.
  bool TopUpTraffic(int total);
  std::vector<std::string> ChatLog(int client) const;
  // With radio: what phone i's radio shows, "station, \"title\", N s played"; empty for a phone without one.
  std::string RadioLine(int client) const;
  // Phone `client`'s seat ("driver", "passenger" or "on foot") and the owners of the cars it holds.
  std::string RideLine(int client) const;
  // Phone i's player list, one row each: the name and its colour.
  std::vector<std::string> PlayerList(int client) const;
  static constexpr int kServerRowSlots = 4;
  // The match flow as phone i shows it: whether its match has ended, the
  // clock, the cards shown, the leaderboard rows (name, kills) and the feed rows.
  bool MatchEnded(int client) const;
  std::string Clock(int client) const;
  std::vector<CardLine> Cards(int client) const;
  std::vector<std::pair<std::string, int>> Leaderboard(int client) const;
  std::vector<std::string> Feed(int client) const;
  // With accounts: steps until every started award has landed (bounded); then
  // each phone's profile as stored.
  bool AwaitAwards();
  std::vector<AccountLine> Accounts() const;
  // FNV-1a over every client's states, bit for bit.
  uint64_t StateHash() const;
  static std::string HashText(uint64_t h);

  // The scene of `client` seen from above around the characters: ground,
  // buildings, every sprite, and a health bar over each character.
  bool Snapshot(engine::Texture2D& out, int client = 0) const;

  // The script with every time moved on by `offset` seconds (lines kept one for one).
  static std::string ShiftScript(const std::string& text, double offset);

 private:
  // Lays `count` cars, owned in turn from phone `first`.
  bool SpawnTraffic(int count, int first = 0);
  bool RunUntil(const std::function<bool()>& done, int maxFrames);
  bool Gather();
  // Where the phones' own characters stand, on average.
  engine::Vec3 RowCentre() const;
  engine::Client& AddPhone(int i);
  void WatchScene(int i);
  void StepLateJoiner();
  // One frame of every phone; against a server, not before its time on the wall clock.
  void Frame();
  bool remote() const { return !options_.server.empty(); }
  void StepRide();
  // Parks the driver's own car behind it with both at its doors and a follower; the follower's view id.
  int ParkForRide(int driver, int passenger);
  int rideStage_ = 0;
  std::vector<int> followerIds_;
  bool SignIn();
  // The stations, and phone 1's car with its radio playing.
  bool StartRadio();
  // The in-process match outruns the wall clock: while the radio fills, the
  // stream's thread gets a moment each frame (bounded), so the station plays.
  void WaitForRadio();
  std::chrono::steady_clock::duration radioWaited_{};
  MatchOptions options_;
  std::shared_ptr<testsupport::StreamServer> stations_;
  engine::Ref<gameplay::RadioController> radio_;
  std::unique_ptr<engine::Runtime> runtime_;
  std::unique_ptr<net::Hub> hub_;
  engine::Subscription hubHook_;
  std::vector<engine::Subscription> loaded_;
  std::vector<bool> scripted_;
  double startTime_ = 0;
  std::chrono::steady_clock::time_point nextFrame_{};
  std::vector<int> hitsFromElsewhere_;
  PedestrianTally pedestrianTally_;
  std::vector<std::set<int>> seen_;
  std::vector<std::unique_ptr<net::Callbacks>> joinHooks_;
  int frames_ = 0;
  int latePhone_ = -1;
  bool lateJoinAsked_ = false;
  bool started_ = false;
  std::string error_;
  std::string endpoint_;
  struct Backend;
  std::unique_ptr<Backend> backend_;
};

}  // namespace citygame
