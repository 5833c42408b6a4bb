// citygame match --clients N --seconds S [--mode deathmatch|live] [--input FILE]
//                [--seed K] [--snapshot out.png] [--content DIR] [--no-gather]
//                [--pedestrians K] [--server udp:HOST:PORT] [--join-late S] [--cars K]
//                [--match-seconds D] [--accounts] [--radio] [--viewers FILE|PORT] [--no-populate]
// Plays a match of N phones in one room on the in-process hub, each local
// character driven by the scripted input (by default the content's
// input/match_default.txt; phone i starts it i x 0.25 s later), prints the
// log, one line per character at the end and, last, the hash of every
// phone's state: the same seed, clients and input give the same hash. Once
// spawned, the characters are stood in a row with a weapon pickup before each
// (see MatchOptions::gather) unless --no-gather keeps them where they spawned,
// and K pedestrians (default 6) are made around them.
// With --server the phones play against that running roomserver in real time
// and meet the phones of other "citygame match" processes in its room; each
// process then also prints, per phone, whose characters it sees and how many
// hits its character took from players of other processes. --match-seconds
// sets the death match clock; once it has run out the job prints each result
// card shown, and always the leaderboard and the kill-feed rows still shown.
// --accounts signs every phone in to a fresh account of a temporary embedded
// backend and prints its level, experience and totals before and after the award. Last come phone 1's
// chat log and player list, and with --join-late those of the phone that joined
// S seconds in. --cars K lays K AI cars on the roads in their owners' camera
// areas, owned by the phones in turn; each phone's line counts its own and
// the others' cars it shows. The world spawner fills every phone's streets with
// pedestrians, traffic and its own weapon pickups; --no-populate leaves only
// what --pedestrians and --cars lay. --radio serves test radio stations on
// 127.0.0.1; phone 1 takes a parked car beside its character and plays the
// first on the car radio, and its radio line shows the station, the title and
// the seconds played. In a live match --viewers makes phone 1 the
// streamer: its viewer feed is that file (content/live/viewers.jsonl is the
// default one) or the "citygame viewers" listening on that port of this
// machine, and its live panel connects by the feed's host name once everyone
// has spawned; each phone's line then counts the zombies it runs and the ones
// it mirrors, and phone 1's adds the panel's status.
#include <fstream>
#include <iostream>
#include <sstream>

#include "Command.h"
#include "MatchPedestrians.h"
#include "MatchLive.h"
#include "MatchRunner.h"
#include "platform/engine/Log.h"

namespace {

// The world spawner fills the streets; --pedestrians K adds K more around the row.
constexpr int kDefaultPedestrians = 0;

int Fail(const std::string& what, int code = 1) {
  std::cerr << "citygame match: " << what << "\n";
  return code;
}

int Match(const std::vector<std::string>& raw) {
  citygame::Args args(raw);
  std::string bad;
  if (!args.Check({"--clients", "--seconds", "--mode", "--input", "--seed", "--snapshot", "--content", "--no-gather",
                   "--server", "--join-late", "--pedestrians", "--cars", "--match-seconds", "--accounts", "--radio",
                   "--viewers", "--no-populate"},
                  bad))
    return Fail("unknown option '" + bad + "'", 2);
  double clients = 0, seconds = 0, seed = 0, joinLate = -1, pedestrians = 0, cars = 0, matchSeconds = 0;
  if (!args.GetDouble("--clients", 2, clients) || !args.GetDouble("--seconds", 10, seconds) ||
      !args.GetDouble("--seed", 1, seed) || !args.GetDouble("--join-late", -1, joinLate) ||
      !args.GetDouble("--pedestrians", kDefaultPedestrians, pedestrians) || !args.GetDouble("--cars", 0, cars) ||
      !args.GetDouble("--match-seconds", 0, matchSeconds))
    return 2;
  if (!(pedestrians >= 0) || pedestrians > 200 || pedestrians != double(int(pedestrians)))
    return Fail("--pedestrians must be a whole number from 0 to 200", 2);
  if (!(cars >= 0) || cars > 200 || cars != double(int(cars))) return Fail("--cars must be a whole number from 0 to 200", 2);
  if (args.Has("--match-seconds") && !(matchSeconds > 0 && matchSeconds <= 3600))
    return Fail("--match-seconds must be more than 0 and at most 3600", 2);
  if (args.Has("--join-late") && !(joinLate >= 0 && joinLate <= seconds))
    return Fail("--join-late must be a time within the match", 2);
  if (clients < 1 || clients > 16 || clients != double(int(clients)))
    return Fail("--clients must be a whole number from 1 to 16", 2);
  if (!(seconds >= 0) || seconds > 3600) return Fail("--seconds must be between 0 and 3600", 2);
  if (!(seed >= 0) || seed > 1e15 || seed != double(uint64_t(seed))) return Fail("--seed must be a whole number", 2);
  std::string mode = args.Get("--mode", "deathmatch");
  if (mode != "deathmatch" && mode != "live") return Fail("--mode must be deathmatch or live", 2);

  std::string viewers = args.Get("--viewers");
  if (args.Has("--viewers") && viewers.empty()) return Fail("--viewers needs a feed file or a port", 2);
  if (args.Has("--viewers") && mode != "live") return Fail("--viewers plays in --mode live only", 2);

  std::string server = args.Get("--server");
  if (args.Has("--server") && server.rfind("udp:", 0) != 0)
    return Fail("--server needs a roomserver address, udp:HOST:PORT", 2);

  std::string contentDir = args.Get("--content", engine::Content::DefaultDirectory());
  auto content = citygame::LoadContentOrReport(contentDir);
  if (!content) return 1;

  citygame::MatchOptions o;
  o.clients = int(clients);
  o.seconds = float(seconds);
  o.seed = uint64_t(seed);
  o.mode = mode == "live" ? gameplay::GameMode::Live : gameplay::GameMode::DeathMatch;
  o.content = content;
  o.gather = !args.Has("--no-gather");
  o.server = server;
  o.pedestrians = int(pedestrians);
  o.populate = !args.Has("--no-populate");
  o.tallyPedestrians = true;
  o.matchSeconds = matchSeconds;
  o.accounts = args.Has("--accounts");
  if (o.accounts && !server.empty()) return Fail("--accounts plays on the in-process hub only", 2);
  o.joinLate = float(joinLate);
  o.cars = int(cars);
  o.radio = args.Has("--radio");
  o.viewers = viewers;
  std::string inputPath = args.Get("--input", contentDir + "/input/match_default.txt");
  {
    std::ifstream in(inputPath, std::ios::binary);
    if (!in) return Fail("cannot read the input file '" + inputPath + "'");
    std::ostringstream text;
    text << in.rdbuf();
    o.inputText = text.str();
    o.inputName = inputPath;
  }
  std::string snapshot = args.Get("--snapshot");
  if (args.Has("--snapshot") && snapshot.empty()) return Fail("--snapshot needs a file name", 2);

  engine::LogSink::SetWriter([](const std::string& line) { std::cout << line << "\n"; });
  citygame::MatchRunner match(o);
  if (!match.Start()) return Fail(match.error());
  auto printAccounts = [&](const char* when) {
    auto accounts = match.Accounts();
    for (size_t i = 0; i < accounts.size(); ++i)
      std::cout << "phone" << i + 1 << " account " << when << ": level " << accounts[i].level << ", experience "
                << accounts[i].xp << ", kills " << accounts[i].kills << ", deaths " << accounts[i].deaths << "\n";
  };
  if (o.accounts) printAccounts("before");
  match.Run();
  if (o.accounts && !match.AwaitAwards()) std::cout << "the awards did not all land\n";

  std::cout << "match: " << o.clients << " phones, " << mode << ", " << match.frames() << " frames ("
            << match.matchTime() << " s of scene time)\n";
  const auto peds = citygame::PedestrianStates(match.runtime());
  const auto zombies = citygame::ZombieStates(match.runtime());
  for (const citygame::CharacterState& s : match.States()) {
    if (!s.owner) continue;
    std::cout << "phone" << s.client + 1 << ": character " << s.viewId << " at (" << s.position.x << ", "
              << s.position.y << ", " << s.position.z << "), health " << s.health << (s.dead ? " (dead)" : "")
              << ", ammo " << s.ammo << ", kills " << s.kills << ", deaths " << s.deaths << ", favourite weapon "
              << (s.favoriteWeapon.empty() ? "none" : s.favoriteWeapon) << ", " << citygame::PedestrianLine(peds, s.client, match.PedestrianDeedsOf(s.client));
    if (o.rideAt >= 0) std::cout << ", " << match.RideLine(s.client);
    if (!s.saying.empty()) std::cout << ", says \"" << s.saying << "\"";
    if (!viewers.empty()) {
      std::cout << ", " << citygame::ZombieLine(zombies, s.client);
      if (s.client == 0) std::cout << ", live panel: " << citygame::LivePanelStatus(match.runtime().client(0));
    }
    std::cout << "\n";
  }
  for (int i = 0; i < o.clients; ++i) {
    citygame::MatchRunner::CarCount n = match.Cars(i);
    std::cout << "phone" << i + 1 << ": cars own " << n.own << ", seen " << n.seen << "; weapon pickups "
              << match.Pickups(i) << " (its own only)\n";
  }
  for (int i = 0; o.radio && i < o.clients; ++i)
    if (std::string line = match.RadioLine(i); !line.empty()) std::cout << "phone" << i + 1 << ": radio " << line << "\n";
  for (int i = 0; !server.empty() && i < o.clients; ++i) {
    std::cout << "phone" << i + 1 << ": actor " << match.LocalActor(i) << ", sees the characters of actors";
    for (int actor : match.SeenActors(i)) std::cout << " " << actor;
    std::cout << "; hits from other processes " << match.HitsFromElsewhere(i) << "\n";
  }
  std::vector<int> shown = {0};
  if (match.LatePhone() >= 0) shown.push_back(match.LatePhone());
  for (int i : shown) {
    std::string who = "phone" + std::to_string(i + 1) + (i == match.LatePhone() ? " (joined late)" : "");
    for (const std::string& line : match.ChatLog(i)) std::cout << who << " chat: " << line << "\n";
    for (const std::string& row : match.PlayerList(i)) std::cout << who << " player list: " << row << "\n";
  }
  // Every phone shows the same cards; the first one's are printed.
  if (o.mode == gameplay::GameMode::DeathMatch) {
    if (match.MatchEnded(0)) {
      std::cout << "match ended; result cards:\n";
      for (const citygame::CardLine& l : match.Cards(0))
        std::cout << "  " << l.place << ". " << l.name << " " << l.killsDeaths << " " << l.reward << ", favourite weapon "
                  << l.weapon << ", car " << l.car << ", graffiti " << l.graffiti << "\n";
    } else {
      std::cout << "match clock: " << match.Clock(0) << " left\n";
    }
  }
  std::cout << "leaderboard:";
  for (auto& [name, kills] : match.Leaderboard(0)) std::cout << " " << name << " " << kills << ";";
  std::cout << "\nkill feed:";
  for (const std::string& row : match.Feed(0)) std::cout << " " << row << ";";
  std::cout << "\n";
  if (o.accounts) printAccounts("after");
  if (!snapshot.empty()) {
    engine::Texture2D tex(1024, 1024);
    std::vector<uint8_t> png;
    if (match.Snapshot(tex)) png = tex.EncodeToPNG();
    std::ofstream f(snapshot, std::ios::binary | std::ios::trunc);
    if (!png.empty()) f.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    f.close();
    if (png.empty() || !f) return Fail("could not write '" + snapshot + "'");
    std::cout << "wrote " << snapshot << " (" << tex.width() << " x " << tex.height() << " pixels)\n";
  }
  std::cout << "match hash: " << citygame::MatchRunner::HashText(match.StateHash()) << "\n";
  return 0;
}

citygame::Command kMatch("match",
                         "match --clients N --seconds S [--mode deathmatch|live] [--input FILE] [--seed K] "
                         "[--snapshot out.png] [--content DIR] [--no-gather] [--pedestrians K] [--server udp:HOST:PORT] [--join-late S] "
                         "[--cars K] [--match-seconds D] [--accounts] [--radio] [--viewers FILE|PORT]",
                         Match);

}  // namespace
