/*
 * Plays one match with several simulated phones inside a single process, either on a hub of its
 * own or against a server. Construction makes the runtime and one client per phone; Start then
 * takes them through sign-in, connecting, the room, the scene load, placement and the extras, in
 * that order, since each stage builds on the one before. Waiting is done by running frames until a
 * condition holds. After that Step advances the match, the read methods collect what each phone
 * holds, StateHash folds this into one number for comparing runs, and Snapshot draws a phone's
 * scene from above.
 */
#include "MatchRunner.h"

#include "MatchLive.h"
#include "MatchPedestrians.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>

#include "gameplay/player/PlayerController.h"
#include "world/TakeWeapon.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Log.h"
#include "platform/engine/ScriptedInput.h"
#include "platform/engine/SoftwareRenderer.h"
#include "platform/engine/Transform.h"
#include "platform/net/Client.h"
#include "platform/net/Hub.h"
#include "platform/net/NetView.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/StaticGeometry.h"
#include "data/ColorText.h"
#include "rooms/AccountVerifier.h"
#include "rooms/ChatManager.h"
#include "data/CloudDataManager.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "rooms/KillFeedManager.h"
#include "rooms/KillLeaderboardManager.h"
#include "rooms/MatchTimerManager.h"
#include "rooms/PlayerManager.h"
#include "rooms/PlayerStatsHandler.h"
#include "world/WaypointDistrict.h"
#include "world/WaypointGroup.h"
#include "world/Waypoint.h"
#include "world/NPCManager.h"
#include "world/NPCSpawner.h"
#include "world/WeaponSpawnManager.h"

namespace citygame {

namespace {

// Numbers the hubs of this process, so that two runners alive together get different hub names and
// with them different in-process endpoints. It is atomic so that runners built on different
// threads cannot draw the same number.
std::atomic<int> gHubs{0};

// Forwards the room-joined callback to a function chosen per phone. The function must be set
// before the callback can arrive, because calling an empty std::function throws.
struct LoadOnJoin : net::Callbacks {
  std::function<void()> load;
  void onRoomJoined() override { load(); }
};
constexpr const char* kRoomName = "match";

// A running hash that xors in one byte and then multiplies, so the result depends on the order of
// the bytes as well as on their values.
struct Fnv {
  uint64_t h = 1469598103934665603ull;
  void Bytes(const void* p, size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  }
  // Hashes the object's memory as it stands, so it suits plain numbers and flags. A type with
  // padding or pointers would bring in bytes that differ between equal values.
  template <class T>
  void Add(const T& v) {
    Bytes(&v, sizeof v);
  }
  // The length goes in first, so that neighbouring texts cannot run together: "ab" then "c" hashes
  // differently from "a" then "bc".
  void Text(const std::string& t) {
    Add(uint64_t(t.size()));
    Bytes(t.data(), t.size());
  }
  // Chosen over the template for a Vec3, so exactly the three coordinates are hashed, whatever
  // else the type's layout holds.
  void Add(const engine::Vec3& v) {
    Add(v.x);
    Add(v.y);
    Add(v.z);
  }
};

// A box's outline from above (convex, in order around) and the height of its top.
struct Footprint {
  // The order matters: Snapshot fills these as a convex polygon and draws its edges from each
  // corner to the next.
  std::vector<engine::Vec3> corners;
  float top = 0;
  // Not set by BoxFootprint; Snapshot fills them in from the object's layer and tag.
  bool water = false, road = false;
};

// The outline and top of a box from above.
bool BoxFootprint(const physics::BoxCollider& box, Footprint& out) {
  // On false, out is left as it was.
  physics::BoxOutline o;
  if (!physics::OutlineFromAbove(box, o)) return false;
  out.corners = std::move(o.corners);
  out.top = o.top;
  return true;
}


// Takes an index from zero. Negative values use the first colour and larger ones wrap after eight,
// so index 9 gets the same colour as index 1.
engine::Color PlayerColour(int actor) {
  static const engine::Color kColours[] = {{0.95f, 0.25f, 0.2f, 1}, {0.2f, 0.55f, 0.95f, 1}, {0.3f, 0.85f, 0.3f, 1},
                                           {0.95f, 0.8f, 0.2f, 1},  {0.8f, 0.35f, 0.9f, 1},  {0.2f, 0.85f, 0.85f, 1},
                                           {0.95f, 0.55f, 0.2f, 1}, {0.9f, 0.9f, 0.9f, 1}};
  return kColours[size_t(std::max(0, actor)) % 8];
}

}  // namespace

// The temporary embedded backend of a match with accounts: one account a phone.
struct MatchRunner::Backend {
  std::shared_ptr<backend::EmbeddedServer> server;
  // One session per phone, at the phone's own index. They are attached in the constructor, so a
  // phone that joins late has none.
  std::vector<std::shared_ptr<backend::Session>> sessions;
  // Filled by SignIn in phone order, so an entry belongs to the session with the same index. It is
  // shorter than sessions if signing in stopped part-way.
  std::vector<backend::User> users;
};

MatchRunner::MatchRunner(MatchOptions options) : options_(std::move(options)) {
  if (!options_.content) options_.content = std::make_shared<engine::Content>();
  options_.clients = std::max(1, options_.clients);
  // Written as a negated comparison so that NaN falls back to 1/60 s too, along with zero and
  // negative steps.
  if (!(options_.dt > 0)) options_.dt = 1.0f / 60.0f;
  runtime_ = std::make_unique<engine::Runtime>(options_.content);
  std::string endpoint = options_.server;
  if (!remote()) {
    net::HubOptions hub;
    hub.seed = options_.seed;
    hub_ = std::make_unique<net::Hub>("match-" + std::to_string(++gHubs), hub);
    // A signed-in phone plays under its account id, checked against the process's backend.
    hub_->SetVerifier(rooms::AccountVerifier::ForProcess());
    hubHook_ = hub_->AttachTo(*runtime_);
    endpoint = "inproc:" + hub_->name();
  }
  // Has to be set before the loop below, as AddPhone copies it into each phone's network settings.
  endpoint_ = endpoint;
  for (int i = 0; i < options_.clients; ++i) AddPhone(i);
  if (options_.accounts) {
    backend_ = std::make_unique<Backend>();
    backend::Config cfg;
    cfg.databasePath = ":memory:";
    // Requests complete at the asking phone's next frame, so the run stays the same every time.
    cfg.mode = backend::Config::Mode::NextFrame;
    backend_->server = backend::EmbeddedServer::Open(cfg);
    for (size_t i = 0; i < runtime_->clientCount(); ++i)
      backend_->sessions.push_back(backend::Session::Attach(runtime_->client(i), backend_->server));
  }
}

// Creates phone i with its seed, name, colour and network settings, but does not connect it. The
// constructor uses it for the first phones and StepLateJoiner for the late one, so i must be the
// next free client index.
engine::Client& MatchRunner::AddPhone(int i) {
  // Growing the vectors keeps what earlier phones have counted; the new phone starts at zero with
  // nobody seen.
  hitsFromElsewhere_.resize(size_t(i) + 1, 0);
  seen_.resize(size_t(i) + 1);
  engine::ClientOptions o;
  o.name = "phone" + std::to_string(i + 1);
  // Gives each phone its own random sequence that repeats from run to run. With seed 2, phone
  // index 1 gets 2 * 1000003 + 1 + 1 = 2000008, and runs with neighbouring seeds stay far apart.
  o.seed = options_.seed * 1000003ull + uint64_t(i) + 1;
  o.content = options_.content;
  engine::Client& c = runtime_->AddClient(o);
  net::Client& n = net::Client::For(c);
  n.settings().endpoint = endpoint_;
  n.settings().nickname = "Player" + std::to_string(i + 1);
  // Each phone's nickname colour, as the wardrobe would have stored it.
  std::string colour = data::ColorText::ToRGB(PlayerColour(i));
  c.prefs().SetString("NicknameColor", colour);
  n.setPlayerProps({{"NicknameColor", net::Value(colour)}});
  // Only the first phone shows the live stream. A failure here is logged and kept in error_, since
  // there is no return value to carry it and the phone is still usable.
  if (i == 0 && !options_.viewers.empty() && options_.mode == gameplay::GameMode::Live &&
      !ProvideViewers(c, options_.viewers, error_))
    engine::LogError("{0}", error_);
  if (remote())
    n.setCallTap([this, i](int viewId, const std::string& method, int sender) {
      if (method != "RPC_TakeDamage" || net::ActorOfViewId(viewId) != LocalActor(i)) return;
      for (int k = 0; k < int(runtime_->clientCount()); ++k)
        if (LocalActor(k) == sender) return;
      ++hitsFromElsewhere_[size_t(i)];
    });
  return c;
}

// Takes things down from the users to what they use. The scene subscriptions and the hub's hook go
// while the runtime they refer to still exists. The join hooks are left to the members' own
// destruction, after this body, so the callbacks outlive the clients that hold plain pointers to
// them.
MatchRunner::~MatchRunner() {
  loaded_.clear();
  hubHook_.Reset();
  runtime_.reset();  // the phones' links close before the hub goes
  backend_.reset();
  hub_.reset();
}

// The one place where the runtime is stepped. Step and RunUntil both come through here, so pacing
// and the record of seen actors also cover the frames spent waiting in Start.
void MatchRunner::Frame() {
  // A server or a viewers tool lives on the wall clock: so do the frames then.
  if (remote() || IsViewersPort(options_.viewers)) {
    auto now = std::chrono::steady_clock::now();
    if (nextFrame_ > now) std::this_thread::sleep_until(nextFrame_);
    // Counts from the later of the planned time and now, so a slow frame moves the schedule
    // instead of causing a burst to catch up. With a step of 16.7 ms, a frame due at 100 ms but
    // begun at 130 ms puts the next at 146.7 ms, not 116.7 ms.
    nextFrame_ = std::max(nextFrame_, now) + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                 std::chrono::duration<double>(options_.dt));
  }
  runtime_->Step(options_.dt);
  if (!remote()) return;
  // Notes which actors have had a character on each phone. Entries are not removed, so an actor
  // that has since left still counts as seen; views without an id yet are passed over.
  for (size_t i = 0; i < runtime_->clientCount(); ++i)
    for (auto* pc : runtime_->client(i).scene().FindObjectsOfType<gameplay::PlayerController>(true))
      if (net::NetView* v = pc->view(); v && v->id()) seen_[i].insert(net::ActorOfViewId(v->id()));
}

// Tests before each frame and once more after the last, so a condition already true costs no frame
// and one met by the final frame still counts. False means that maxFrames frames have gone by
// without it.
bool MatchRunner::RunUntil(const std::function<bool()>& done, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    Frame();
  }
  return done();
}

// Moves the time at the start of each script line by offset seconds and keeps the indent and the
// rest of the line. With an offset of 2, a line starting "1.5" starts "3.500000" afterwards. Blank
// lines and lines starting with # pass through, and each output line ends in a newline even if the
// last input line had none.
std::string MatchRunner::ShiftScript(const std::string& text, double offset) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    size_t b = line.find_first_not_of(" \t");
    if (b != std::string::npos && line[b] != '#') {
      size_t e = line.find_first_of(" \t", b);
      std::string word = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
      char* end = nullptr;
      // The number must take up the whole word, which is why end is compared with the terminator
      // below: "1.5s" is left alone, as are "inf" and "nan".
      double t = std::strtod(word.c_str(), &end);
      // A line whose time is not a number is left for the script's own error message.
      if (end && *end == '\0' && !word.empty() && std::isfinite(t)) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%.6f", t + offset);
        line = line.substr(0, b) + buf + (e == std::string::npos ? "" : line.substr(e));
      }
    }
    out += line;
    out += '\n';
  }
  return out;
}

// Returns true at once when the match has already started. On failure it returns false with the
// reason in error_, and what was done up to then is not undone. Each wait has a frame limit, so a
// stage that never completes ends in an error rather than a hang; with a step of 1/60 s, 600
// frames are 10 seconds.
bool MatchRunner::Start() {
  if (started_) return true;
  if (!options_.content->SceneJson(options_.scene)) {
    error_ = "no scene named '" + options_.scene + "' in the content";
    return false;
  }
  int n = options_.clients;
  auto net = [&](int i) -> net::Client& { return net::Client::For(runtime_->client(size_t(i))); };
  // Comes before connecting, because against a server the scene load begins from the room-joined
  // callback, and both that callback and the scene handler must already be in place.
  for (int i = 0; i < n; ++i) WatchScene(i);
  // The accounts are made before connecting, so each phone already has its identity when it first
  // reaches the hub.
  if (backend_ && !SignIn()) return false;
  for (int i = 0; i < n; ++i)
    if (!net(i).connectUsingSettings()) {
      error_ = "phone" + std::to_string(i + 1) + " could not start connecting";
      return false;
    }
  if (!RunUntil(
          [&] {
            for (int i = 0; i < n; ++i)
              if (!net(i).isConnected()) return false;
            return true;
          },
          600)) {
    error_ = "the phones did not all connect";
    return false;
  }
  // Against a server another process may have made the room already.
  bool asked = remote() ? net(0).joinOrCreate(kRoomName) : net(0).createRoom(kRoomName);
  if (!asked || !RunUntil([&] { return net(0).inRoom(); }, 300)) {
    error_ = "the room could not be created";
    return false;
  }
  // One at a time, each waiting until the previous phone is in, so the phones enter the room in
  // index order on every run.
  for (int i = 1; i < n; ++i)
    if (!net(i).joinRoom(kRoomName) || !RunUntil([&] { return net(i).inRoom(); }, 300)) {
      error_ = "phone" + std::to_string(i + 1) + " could not join the room";
      return false;
    }
  if (!RunUntil(
          [&] {
            for (int i = 0; i < n; ++i) {
              if (!net(i).room()) return false;
              int players = int(net(i).room()->players.size());
              // A server's room may also hold players from other processes, so there at least n
              // are needed; on the own hub the count must be exact.
              if (remote() ? players < n : players != n) return false;
            }
            return true;
          },
          300)) {
    error_ = "the phones did not all see each other in the room";
    return false;
  }

  // Each phone loads the match scene (on the hub once everyone is in; against a
  // server as soon as it is in the room, so what the room holds waits for the scene).
  for (int i = 0; !remote() && i < n; ++i) {
    if (!net(i).loadLevel(options_.scene)) {
      error_ = "phone" + std::to_string(i + 1) + " could not load '" + options_.scene + "'";
      return false;
    }
  }
  if (!RunUntil(
          [&] {
            for (int i = 0; i < n; ++i) {
              engine::Scene& s = runtime_->client(size_t(i)).scene();
              // Both tests are needed: the scene can still carry its old name, or have the new
              // name while the load is under way.
              if (s.name() != options_.scene || net(i).levelLoading()) return false;
            }
            return true;
          },
          300)) {
    error_ = "the scene did not load on every phone";
    return false;
  }
  // Pedestrians need the characters as well, since they are placed around RowCentre, which
  // averages the characters' positions.
  if (options_.gather || options_.pedestrians > 0) {
    auto everyoneSeesEveryone = [&] {
      for (int i = 0; i < n; ++i) {
        auto pcs = runtime_->client(size_t(i)).scene().FindObjectsOfType<gameplay::PlayerController>();
        if (remote() ? int(pcs.size()) < n : int(pcs.size()) != n) return false;
        // A character that exists but has not started is not ready to be moved, so the wait covers
        // its start as well.
        for (auto* pc : pcs)
          if (!pc->started()) return false;
      }
      return true;
    };
    if (!RunUntil(everyoneSeesEveryone, 600)) {
      error_ = "the characters did not all spawn on every phone";
      return false;
    }
    if (options_.gather && !Gather()) return false;
  }
  if (options_.pedestrians > 0 && !MakePedestrians(*runtime_, options_.pedestrians, RowCentre(), error_))
    return false;
  if (options_.cars > 0) {
    // The cameras first settle over their characters, so each yellow box is where its player is.
    RunUntil([] { return false; }, 30);
    if (!SpawnTraffic(options_.cars)) return false;
  }
  if (options_.radio && !StartRadio()) return false;
  if (!options_.viewers.empty() && options_.mode == gameplay::GameMode::Live &&
      !ConnectLivePanel(runtime_->client(0), ViewersHost(runtime_->client(0)))) {
    error_ = "phone1 has no live-stream panel in '" + options_.scene + "'";
    return false;
  }
  // Set last, after all stages have succeeded. StepLateJoiner adds no phone until it is true.
  started_ = true;
  return true;
}

// Sets up what must happen when phone i loads the match scene. It subscribes a handler for the
// scene and, where no one else starts the load, a callback that does so on entering the room.
void MatchRunner::WatchScene(int i) {
  // As the phone's match scene is built, before anything in it starts, the
  // mode is set and the phone's script is queued on the scene clock.
  engine::Client& c = runtime_->client(size_t(i));
  // Marks whether phone i has had its scene prepared; growing the vector keeps the marks of
  // earlier phones.
  scripted_.resize(size_t(i) + 1, false);
  // The handler holds a reference to the client, so the client must stay at the same address when
  // further phones are added. Scenes with another name are ignored.
  loaded_.push_back(c.scene().sceneLoaded.Subscribe([this, i, &c](const std::string& name) {
    if (name != options_.scene || scripted_[size_t(i)]) return;
    scripted_[size_t(i)] = true;  // a later reload of the scene does not queue the script twice
    engine::CurrentClientScope scope(c);
    for (auto* pm : c.scene().FindObjectsOfType<rooms::PlayerManager>(true)) pm->currentMode = options_.mode;
    // Without a populated city the spawners' limits go to zero and the managers lose their
    // spawner. This works because the handler runs before these components start.
    if (!options_.populate) {
      for (auto* sp : c.scene().FindObjectsOfType<world::NPCSpawner>(true)) sp->maxCountNPC = sp->maxCountCars = sp->maxCountWeapons = 0;
      for (auto* m : c.scene().FindObjectsOfType<world::NPCManager>(true)) m->spawner = nullptr;
    }
    if (options_.matchSeconds > 0)
      for (auto* t : c.scene().FindObjectsOfType<rooms::MatchTimerManager>(true)) t->matchDuration = options_.matchSeconds;
    // The first phone's scene clock gives the zero point of the match, which matchTime subtracts.
    if (i == 0) startTime_ = c.scene().timeAsDouble();
    // Script times count from the scene load, with each phone later than the one before by
    // clientOffset. For the third phone (index 2), an offset of 0.5 and a scene clock at 10, a
    // script time of 2 becomes 2 + 10 + 1 = 13. A late joiner has an index past the configured
    // clients and gets no script.
    if (!options_.inputText.empty() && i < options_.clients)
      engine::ScriptedInput::For(c).LoadString(
          ShiftScript(options_.inputText, c.scene().timeAsDouble() + options_.clientOffset * float(i)),
          options_.inputName);
  }));
  // Against a server, and for a late joiner, the scene loads as soon as the phone is in the room.
  if (remote() || i >= options_.clients) {
    auto hook = std::make_unique<LoadOnJoin>();
    hook->load = [this, i, &c] {
      engine::CurrentClientScope scope(c);
      // There is no caller to return a failure to, so it is left in error_. During Start the wait
      // for the scene then runs out and reports its own message.
      if (!net::Client::For(c).loadLevel(options_.scene))
        error_ = "phone" + std::to_string(i + 1) + " could not load '" + options_.scene + "'";
    };
    // The client receives a plain pointer while joinHooks_ owns the object, so the hook must stay
    // in that list for as long as the client may call it.
    net::Client::For(c).addCallbacks(hook.get());
    joinHooks_.push_back(std::move(hook));
  }
}

// Called once per Step and does a small part each time, without waiting, so the match goes on for
// the others. First it creates the phone and starts its connection; in later frames, once
// connected, it asks for the room. The hook from WatchScene then loads the scene.
void MatchRunner::StepLateJoiner() {
  if (latePhone_ < 0) {
    // The small tolerance lets the phone join on the intended frame when the summed frame times
    // fall just short of the requested second.
    if (!started_ || options_.joinLate < 0 || matchTime() + 1e-6 < options_.joinLate) return;
    latePhone_ = int(runtime_->clientCount());
    engine::Client& c = AddPhone(latePhone_);
    WatchScene(latePhone_);
    engine::CurrentClientScope scope(c);
    if (!net::Client::For(c).connectUsingSettings()) error_ = "the late phone could not start connecting";
    return;
  }
  engine::Client& c = runtime_->client(size_t(latePhone_));
  auto& n = net::Client::For(c);
  // The flag makes this a single request; without it the phone would ask again in each frame while
  // connected.
  if (n.isConnected() && !lateJoinAsked_) {
    lateJoinAsked_ = true;
    engine::CurrentClientScope scope(c);
    if (!n.joinRoom(kRoomName)) error_ = "the late phone could not join the room";
  }
}

// Finds a level, open row near a waypoint, puts each phone's own character into a slot and lays
// the chosen pickups in front. It needs the characters to have spawned. The ground is tested in
// the first phone's scene and the same slots serve all phones, which have loaded the same scene.
bool MatchRunner::Gather() {
  // Against a server the row does not depend on who is here yet, so every process lays the same one.
  const int n = remote() ? std::max(options_.clients, kServerRowSlots) : options_.clients;
  // Spacings of 0.3 or less, and NaN, are replaced by 0.9, so the characters do not stand inside
  // each other.
  const float spacing = options_.gatherSpacing > 0.3f ? options_.gatherSpacing : 0.9f;
  const engine::Vec3 ahead(0, 0, 1.5f);
  engine::Client& first = runtime_->client(0);
  engine::CurrentClientScope scope(first);
  engine::Scene& scene = first.scene();
  auto* pm = scene.FindObjectOfType<rooms::PlayerManager>();
  world::WaypointDistrict* district = pm && pm->waypointManager ? pm->waypointManager->District(0) : nullptr;
  if (!district) {
    error_ = "the match scene has no district 0 to gather in";
    return false;
  }
  auto& world = physics::PhysicsWorld::Of(scene);
  physics::QueryFilter build;
  build.layerMask = engine::Layers::GetMask({"Build"});
  build.triggers = physics::QueryTriggers::Ignore;
  // Ground height under p when it is open ground at the row's height, else nothing.
  auto standAt = [&](engine::Vec3 p, float level) -> std::optional<float> {
    physics::RaycastHit hit;
    if (!world.Raycast(p + engine::Vec3(0, 3, 0), engine::Vec3(0, -1, 0), hit, 6.0f, build)) return std::nullopt;
    if (std::fabs(hit.point.y - level) > 0.05f) return std::nullopt;
    if (!world.OverlapSphere(engine::Vec3(p.x, hit.point.y + 0.7f, p.z), 0.45f, build).empty()) return std::nullopt;
    return hit.point.y;
  };
  // The row centred on waypoint c, or fewer than n slots where it does not fit.
  auto rowAt = [&](engine::Vec3 c) {
    std::vector<engine::Vec3> row;
    for (int k = 0; k < n; ++k) {
      // Spreads the slots evenly about c along x. Four slots 0.9 apart lie at -1.35, -0.45, 0.45
      // and 1.35.
      engine::Vec3 p = c + engine::Vec3((float(k) - float(n - 1) * 0.5f) * spacing, 0, 0);
      auto y = standAt(p, c.y);
      // The pickup's place in front has to be open as well, not just the character's. Stopping
      // here leaves a short row, which the search below turns down.
      if (!y || !standAt(p + ahead, c.y)) break;
      row.push_back({p.x, *y, p.z});
    }
    return row;
  };
  std::vector<engine::Vec3> slots;
  // The first waypoint with room wins, in the order of the district's lists, so the same scene and
  // row length lead to the same place. Empty groups and waypoints are skipped.
  for (auto& g : district->waypointGroups) {
    for (size_t i = 0; g && i < g->waypoints.size() && slots.empty(); ++i)
      if (auto& w = g->waypoints[i]) {
        auto row = rowAt(w->position());
        if (int(row.size()) == n) slots = std::move(row);
      }
    if (!slots.empty()) break;
  }
  if (slots.empty()) {
    error_ = "no district-0 waypoint has room for the row of characters";
    return false;
  }

  for (int i = 0; i < options_.clients; ++i) {
    engine::Client& c = runtime_->client(size_t(i));
    engine::CurrentClientScope inner(c);
    auto& net = net::Client::For(c);
    // Slot by actor, so every phone agrees where each character stands.
    std::vector<int> actors;
    // On the own hub the slot is the actor's rank in the sorted list: with actors 2, 5 and 7,
    // actor 5 stands in slot 1.
    for (auto& player : net.room()->players) actors.push_back(player.actor);
    std::sort(actors.begin(), actors.end());
    auto* hub = c.scene().FindObjectOfType<rooms::PlayerManager>();
    gameplay::PlayerController* pc = hub ? hub->playerController.get() : nullptr;
    if (pc) {
      // Against a server the list may still change, so the slot comes from the actor number alone:
      // with 8 slots, actor 1 gets slot 0 and actor 9 shares it.
      size_t slot = remote() ? size_t(net.localActor() - 1) % slots.size()
                             : size_t(std::find(actors.begin(), actors.end(), net.localActor()) - actors.begin());
      // An actor missing from the list gives an index past the end, which the min turns into the
      // last slot.
      pc->transform().SetPosition(slots[std::min(slot, slots.size() - 1)]);
      // Without this, speed from before the move would carry the character out of its slot.
      if (pc->rb) pc->rb->SetVelocity(engine::Vec3(0.0f));
    }
    auto* spawns = c.scene().FindObjectOfType<world::WeaponSpawnManager>();
    data::WeaponDataSO* weapons = pc ? pc->WeaponDataSO : nullptr;
    // Each phone places the full row of pickups in its own scene. The ids repeat when there are
    // fewer than slots: two ids over five slots go first, second, first, second, first. A phone
    // without a character or weapon data places none.
    for (size_t k = 0; k < slots.size() && weapons && !options_.pickups.empty(); ++k) {
      const std::string& id = options_.pickups[k % options_.pickups.size()];
      auto wid = weapons->Resolve(id);
      const data::SkinWeapon* skin = wid ? weapons->GetSkin(wid->category, wid->weapon, 0) : nullptr;
      if (!skin) {
        error_ = "the pickup weapon '" + id + "' is not in the weapon data";
        return false;
      }
      engine::GameObject* go = c.scene().Instantiate("WeaponPickup", slots[k] + ahead, engine::QuatIdentity());
      auto* tw = go ? go->GetComponent<world::TakeWeapon>() : nullptr;
      if (!tw || !tw->weaponSprite) {
        error_ = "the WeaponPickup template is missing or has no weapon sprite";
        return false;
      }
      tw->weaponSprite->sprite = skin->skinSprite;
      // The background colour is optional, so a category beyond the colour table keeps the
      // template's colour rather than reading past the end.
      if (spawns && tw->weaponBackgroundSprite && size_t(wid->category) < spawns->colorBGWeapon.size())
        tw->weaponBackgroundSprite->color = spawns->colorBGWeapon[size_t(wid->category)];
      if (spawns) spawns->TakeWeaponList.Add(tw);
    }
  }
  return true;
}

// Averages just the characters owned by the phone that reports them, because each phone also holds
// copies of the others' and those would be counted again. With no owned character the result is
// the origin.
engine::Vec3 MatchRunner::RowCentre() const {
  engine::Vec3 sum(0.0f);
  int n = 0;
  for (const CharacterState& c : States())
    if (c.owner) {
      sum += c.position;
      ++n;
    }
  return n ? sum / float(n) : sum;
}

// Makes one account per phone, in phone order, and gives each phone the object that holds its
// account data. Requests complete during frames, so it has to run frames while it waits; the
// phones are not connected yet at this point.
bool MatchRunner::SignIn() {
  if (!backend_->server->ok()) {
    error_ = "the temporary backend did not open: " + backend_->server->failure();
    return false;
  }
  for (size_t i = 0; i < runtime_->clientCount(); ++i) {
    engine::Client& c = runtime_->client(i);
    engine::CurrentClientScope scope(c);
    auto& auth = backend_->sessions[i]->auth();
    auto made = auth.createUser("player" + std::to_string(i + 1) + "@example.com", "match-" + std::to_string(i + 1) + "-pass");
    // The wait covers completion alone, so success has to be asked for separately. The result is
    // read further down only after both tests have passed.
    if (!RunUntil([&] { return made.done(); }, 600) || made.failed()) {
      error_ = "phone" + std::to_string(i + 1) + " could not sign in to the temporary backend";
      return false;
    }
    backend_->users.push_back(made.result());
    // The holder the end of the match awards through, kept across the scene load.
    engine::GameObject* go = c.scene().CreateGameObject("CloudDataManager");
    auto& cloud = go->AddComponent<data::CloudDataManager>();
    c.scene().DontDestroyOnLoad(go);
    cloud.user = made.result();
    cloud.DBreference = backend_->sessions[i]->database().root();
    cloud.playerData = c.assets().Get<data::PlayerData>("PlayerData");
    cloud.weaponDataSO = c.assets().Get<data::WeaponDataSO>("WeaponData");
  }
  return true;
}

// Runs frames until no phone's timer is still giving out awards, for at most 1200 frames. It goes
// through Frame rather than Step, so these frames do not add to frames_, and the late joiner,
// radio and ride steps stay still. With no timer in any scene it returns true at once.
bool MatchRunner::AwaitAwards() {
  auto awarding = [&] {
    for (size_t i = 0; i < runtime_->clientCount(); ++i)
      for (auto* t : runtime_->client(i).scene().FindObjectsOfType<rooms::MatchTimerManager>(true))
        if (t->awarding()) return true;
    return false;
  };
  return RunUntil([&] { return !awarding(); }, 1200);
}

// Reads the stored profiles from the backend itself, not from the phones' scenes, so it shows what
// has really been saved. Without a backend the list is empty. A failed read still adds a line, at
// level 1, so the lines stay matched to the phones.
std::vector<AccountLine> MatchRunner::Accounts() const {
  std::vector<AccountLine> out;
  if (!backend_) return out;
  for (size_t i = 0; i < backend_->users.size(); ++i) {
    AccountLine a;
    a.level = 1;
    auto r = backend_->server->Get(backend_->sessions[i]->auth().sessionToken(),
                                   {"users", backend_->users[i].uid, "PlayerData"});
    if (r.ok()) {
      engine::Json v = r.value.value();
      // Falls back to def when the profile is not an object, the key is absent or the value is not
      // an integer, so an account with nothing stored yet reads as a new player.
      auto num = [&v](const char* key, int def) {
        return v.is_object() && v.contains(key) && v[key].is_number_integer() ? v[key].get<int>() : def;
      };
      a.level = num("currentLevel", 1);
      a.xp = num("currentXP", 0);
      a.kills = num("kills", 0);
      a.deaths = num("deaths", 0);
    }
    out.push_back(a);
  }
  return out;
}

namespace {
template <class T>
T* Find(engine::Client& c) {
  return c.scene().FindObjectOfType<T>(true);
}
// A missing, disabled or empty picture gives "none" instead of an empty text, so the reports show
// plainly that nothing is displayed.
std::string PictureName(const engine::Image* image) {
  return image && image->enabled() && image->sprite ? image->sprite->name : std::string("none");
}
}  // namespace

// The index is not checked here, nor in the clock, card, leaderboard and feed readers, so callers
// must pass an existing phone. A scene without a timer counts as not ended.
bool MatchRunner::MatchEnded(int client) const {
  auto* t = Find<rooms::MatchTimerManager>(runtime_->client(size_t(client)));
  return t && t->matchEnded;
}

std::string MatchRunner::Clock(int client) const {
  auto* t = Find<rooms::MatchTimerManager>(runtime_->client(size_t(client)));
  return t && t->timerText ? t->timerText->text : std::string();
}

// Empty until the match has ended on that phone.
std::vector<CardLine> MatchRunner::Cards(int client) const {
  std::vector<CardLine> out;
  auto* t = Find<rooms::MatchTimerManager>(runtime_->client(size_t(client)));
  if (!t || !t->matchEnded) return out;
  for (size_t i = 0; i < t->playerCards.size(); ++i) {
    rooms::PlayerCard* card = t->playerCards[i].get();
    if (!card || !card->gameObject().activeSelf()) continue;
    CardLine l;
    // The place comes from the card's position in the array, so hidden cards do not shift the
    // others: if the first and third are shown, their places are 1 and 3.
    l.place = int(i) + 1;
    if (card->nicknameText) l.name = card->nicknameText->text;
    if (card->killsDeathsText) l.killsDeaths = card->killsDeathsText->text;
    if (card->rewardXPText) l.reward = card->rewardXPText->text;
    l.weapon = PictureName(card->favoriteWeaponImage.get());
    l.car = PictureName(card->carImage.get());
    const engine::Image* g = card->graffitiImage.get();
    // The graffiti is described by its texture size, such as "256x128", rather than by the
    // sprite's name.
    l.graffiti = g && g->enabled() && g->sprite && g->sprite->texture
                     ? std::to_string(g->sprite->texture->width()) + "x" + std::to_string(g->sprite->texture->height())
                     : std::string("none");
    out.push_back(l);
  }
  return out;
}

std::vector<std::pair<std::string, int>> MatchRunner::Leaderboard(int client) const {
  std::vector<std::pair<std::string, int>> out;
  // A row without a name label is kept with an empty name, so the number and order of the rows
  // still match what is shown.
  if (auto* b = Find<rooms::KillLeaderboardManager>(runtime_->client(size_t(client))))
    for (auto* row : b->Shown()) out.emplace_back(row->playerNameText ? row->playerNameText->text : "", row->Kills);
  return out;
}

std::vector<std::string> MatchRunner::Feed(int client) const {
  std::vector<std::string> out;
  auto* f = Find<rooms::KillFeedManager>(runtime_->client(size_t(client)));
  if (!f) return out;
  // Newest first, as the feed shows them.
  for (auto it = f->activeKillFeeds.rbegin(); it != f->activeKillFeeds.rend(); ++it) {
    rooms::KillFeedEntry* r = it->get();
    if (!r) continue;
    // Gives lines of the form "killer [weapon] victim"; a missing name label leaves that part
    // empty.
    out.push_back((r->killerNameText ? r->killerNameText->text : "") + " [" + PictureName(r->weaponSpriteImage.get()) +
                  "] " + (r->victimNameText ? r->victimNameText->text : ""));
  }
  return out;
}

// The difference is taken in double and narrowed afterwards, so a scene clock that has already run
// long costs no precision.
float MatchRunner::matchTime() const {
  if (!runtime_->clientCount()) return 0;
  return float(runtime_->client(0).scene().timeAsDouble() - startTime_);
}

// The late joiner, radio and ride act before the frame, so what they set up is there when it runs,
// and the pedestrian tally looks at the finished frame. Only frames run here count in frames_, so
// those used up by Start do not shorten the match.
void MatchRunner::Step() {
  if (options_.joinLate >= 0) StepLateJoiner();
  if (radio_) WaitForRadio();
  if (options_.rideAt >= 0) StepRide();
  Frame();
  ++frames_;
  if (options_.tallyPedestrians && options_.pedestrians > 0) pedestrianTally_.Watch(*runtime_);
}

// Rounding matters: 10 s divided by the float nearest 1/60 is just under 600, and plain truncation
// would lose a frame. As frames_ is kept between calls, frames already stepped by hand count
// towards the total, and a second call adds none.
void MatchRunner::Run() {
  // Counted in frames: the same seconds always give the same number of them.
  int total = int(std::lround(double(options_.seconds) / double(options_.dt)));
  while (frames_ < total) Step();
}

// Gives one entry per character on each phone, so three phones that see each other give nine
// entries, three of them marked owner.
std::vector<CharacterState> MatchRunner::States() const {
  std::vector<CharacterState> out;
  for (size_t i = 0; i < runtime_->clientCount(); ++i) {
    engine::Client& c = runtime_->client(i);
    for (auto* pc : c.scene().FindObjectsOfType<gameplay::PlayerController>(true)) {
      CharacterState s;
      s.client = int(i);
      net::NetView* v = pc->view();
      s.viewId = v ? v->id() : 0;
      s.owner = pc->isOwner();
      s.position = pc->transform().position();
      s.health = pc->health;
      s.dead = pc->_isDead;
      s.selectedWeapon = pc->selectedWeapon;
      // Ammo, kills, deaths, favourite weapon and profile kills are read on the owning phone
      // alone; the entries for other phones' copies keep their defaults.
      if (s.owner && pc->WeaponDataSO)
        for (auto& cat : pc->WeaponDataSO->WeaponsCategory) s.ammo += cat.storedAmmo + cat.burningAmmo;
      if (auto* stats = pc->GetComponent<rooms::PlayerStatsHandler>(); s.owner && stats) {
        s.kills = stats->kills;
        s.deaths = stats->deaths;
        s.favoriteWeapon = stats->favoriteWeaponName;
      }
      if (s.owner && pc->playerData) s.profileKills = pc->playerData->kills;
      // The text counts only while the message is on display, since the label may still hold an
      // old one.
      if (auto* chat = pc->GetComponent<rooms::ChatManager>(); chat && chat->isMessageDisplayed && chat->messageDisplay)
        s.saying = chat->messageDisplay->text;
      out.push_back(s);
    }
  }
  return out;
}

// Filled in by Frame against a server; on the own hub it stays empty. An index out of range gives
// an empty list too.
std::vector<int> MatchRunner::SeenActors(int client) const {
  if (client < 0 || size_t(client) >= seen_.size()) return {};
  return std::vector<int>(seen_[size_t(client)].begin(), seen_[size_t(client)].end());
}

// Returns 0 for a phone that does not exist, so the call tap and other callers can ask without
// checking first.
int MatchRunner::LocalActor(int client) const {
  if (client < 0 || size_t(client) >= runtime_->clientCount()) return 0;
  return net::Client::For(runtime_->client(size_t(client))).localActor();
}

int MatchRunner::HitsFromElsewhere(int client) const {
  return client >= 0 && size_t(client) < hitsFromElsewhere_.size() ? hitsFromElsewhere_[size_t(client)] : 0;
}

// Folds the state of all phones into one number, so two runs can be compared by a single value.
// The order and width of what is added are part of the result: adding, dropping or moving a field
// changes the hash of the same match, so values saved earlier no longer compare.
uint64_t MatchRunner::StateHash() const {
  Fnv f;
  f.Add(frames_);
  for (size_t i = 0; i < runtime_->clientCount(); ++i) {
    engine::Scene& s = runtime_->client(i).scene();
    // Widened to a fixed size, since the template hashes as many bytes as the type has.
    f.Add(uint64_t(s.objectCount()));
    // Every networked object each phone holds (characters, and whatever later joins them).
    for (auto* v : s.FindObjectsOfType<net::NetView>(true)) {
      f.Add(v->id());
      f.Add(v->owner());
      f.Add(v->transform().position());
    }
  }
  for (const PedestrianState& p : PedestrianStates(*runtime_)) {
    f.Add(p.client);
    f.Add(p.viewId);
    f.Add(p.owner);
    f.Add(p.position);
    f.Add(p.state);
    f.Add(p.health);
  }
  for (const ZombieState& z : ZombieStates(*runtime_)) {
    f.Add(z.client);
    f.Add(z.viewId);
    f.Add(z.owner);
    f.Add(z.position);
    f.Add(z.health);
    f.Add(z.dead);
    f.Add(z.state);
  }
  // Who sits where, and who owns each car.
  for (size_t i = 0; options_.rideAt >= 0 && i < runtime_->clientCount(); ++i) f.Text(RideLine(int(i)));
  for (const CharacterState& c : States()) {
    f.Add(c.client);
    f.Add(c.viewId);
    f.Add(c.owner);
    f.Add(c.position);
    f.Add(c.health);
    f.Add(c.dead);
    f.Add(c.ammo);
    f.Add(c.kills);
    f.Add(c.profileKills);
    f.Add(c.selectedWeapon);
    f.Add(c.deaths);
    f.Text(c.favoriteWeapon);
  }
  // The match flow every phone shows.
  for (size_t i = 0; i < runtime_->clientCount(); ++i) {
    f.Add(MatchEnded(int(i)));
    f.Text(Clock(int(i)));
    for (const CardLine& l : Cards(int(i))) {
      f.Add(l.place);
      // Goes through pointers to avoid copying the texts; the length that Text puts in front keeps
      // the fields apart.
      for (const std::string* t : {&l.name, &l.killsDeaths, &l.reward, &l.weapon, &l.car, &l.graffiti}) f.Text(*t);
    }
    for (auto& [name, kills] : Leaderboard(int(i))) {
      f.Text(name);
      f.Add(kills);
    }
    for (const std::string& row : Feed(int(i))) f.Text(row);
  }
  for (const CarState& c : CarStates()) {
    f.Add(c.client);
    f.Add(c.viewId);
    f.Add(c.position);
    f.Add(c.yaw);
    f.Add(c.health);
    f.Add(c.following);
    f.Add(c.reversing);
  }
  return f.h;
}

// Keeps leading zeros so the text has 16 digits: 255 becomes "00000000000000ff". The buffer has
// room for these and the terminator.
std::string MatchRunner::HashText(uint64_t h) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// Draws in layers from the ground up, as later drawing covers earlier. A texture that already has
// a size keeps it, otherwise one of 1024 by 1024 is made. Returns false just for a phone that does
// not exist.
bool MatchRunner::Snapshot(engine::Texture2D& out, int clientIndex) const {
  if (clientIndex < 0 || size_t(clientIndex) >= runtime_->clientCount()) return false;
  engine::Client& c = runtime_->client(size_t(clientIndex));
  engine::CurrentClientScope scope(c);
  engine::Scene& scene = c.scene();

  std::vector<gameplay::PlayerController*> players;
  for (auto* pc : scene.FindObjectsOfType<gameplay::PlayerController>()) players.push_back(pc);
  std::vector<Footprint> boxes;
  // Starts inside out, with the low corner above the high one, so the first point sets both. If
  // that is still so afterwards, no point was found, which is what the lo.x > hi.x tests below
  // look for.
  engine::Vec2 cityLo(1e30f), cityHi(-1e30f);
  const int water = engine::Layers::NameToLayer("Water");
  for (auto& go : scene.objects()) {
    if (!go || !go->activeInHierarchy()) continue;
    for (auto* bc : go->GetComponents<physics::BoxCollider>()) {
      Footprint fp;
      if (!bc->enabled() || bc->isTrigger() || !BoxFootprint(*bc, fp)) continue;
      // Characters, cars and pickups are drawn by their sprites, not as boxes.
      if (go->transform().root() && go->transform().root()->gameObject().GetComponent<net::NetView>()) continue;
      fp.water = go->layer() == water || go->CompareTag("Water");
      fp.road = go->CompareTag("Road");
      for (auto& p : fp.corners) {
        // The view is flat: world x stays x and world z becomes y, here and in the bounds below.
        cityLo = glm::min(cityLo, engine::Vec2(p.x, p.z));
        cityHi = glm::max(cityHi, engine::Vec2(p.x, p.z));
      }
      boxes.push_back(std::move(fp));
    }
  }

  // Around the characters, so they are large enough to see; the whole city without any.
  engine::Vec2 lo(1e30f), hi(-1e30f);
  for (auto* pc : players) {
    engine::Vec3 p = pc->transform().position();
    // One character at a position that is not finite would spoil the bounds for the whole picture,
    // so it is left out of the framing.
    if (!engine::IsFinite(p)) continue;
    lo = glm::min(lo, engine::Vec2(p.x, p.z));
    hi = glm::max(hi, engine::Vec2(p.x, p.z));
  }
  if (lo.x > hi.x) {
    lo = cityLo;
    hi = cityHi;
  }
  if (lo.x > hi.x) lo = hi = engine::Vec2(0.0f);
  engine::Vec2 mid = (lo + hi) * 0.5f;
  // Half the larger extent plus a margin of 5, but at least 8. Characters spread over 20 by 4 give
  // max(15, 7, 8) = 15, and a lone one gets 8.
  float half = std::max({(hi.x - lo.x) * 0.5f + 5.0f, (hi.y - lo.y) * 0.5f + 5.0f, 8.0f});
  if (out.width() <= 0 || out.height() <= 0) out = engine::Texture2D(1024, 1024);
  float aspect = float(out.width()) / float(out.height());
  // Widens the longer side of the picture so the shape is not distorted and the shorter side still
  // shows half. For 1600 by 800 and a half of 15, the view reaches 30 sideways and 15 up and down.
  engine::Vec2 halfView(half * std::max(1.0f, aspect), half * std::max(1.0f, 1.0f / aspect));
  engine::SoftwareRenderer r(out, mid - halfView, mid + halfView);
  // Markers keep a few pixels even when the view takes in the whole city.
  const float px = 2.0f * halfView.x / float(out.width());
  const float ring = std::max(0.45f, 7 * px), barHalf = std::max(0.4f, 14 * px), barHigh = std::max(0.12f, 4 * px),
              barUp = std::max(0.55f, 9 * px);
  r.Clear(engine::Color(0.10f, 0.12f, 0.10f, 1));

  // Water, ground, roads, then everything standing, lowest first.
  std::stable_sort(boxes.begin(), boxes.end(), [](const Footprint& a, const Footprint& b) {
    auto rank = [](const Footprint& f) { return f.water ? 0 : (f.top <= 0.5f ? (f.road ? 2 : 1) : 3); };
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return a.top < b.top;
  });
  for (auto& fp : boxes) {
    engine::Color col;
    if (fp.water)
      col = engine::Color(0.15f, 0.35f, 0.75f, 1);
    else if (fp.top <= 0.5f)
      col = fp.road ? engine::Color(0.22f, 0.22f, 0.24f, 1) : engine::Color(0.62f, 0.60f, 0.55f, 1);
    else if (fp.top < 3.0f)
      col = engine::Color(0.78f, 0.70f, 0.45f, 1);
    else {
      // Taller buildings are darker, from a top of 3 up to 15, after which the colour stays. A top
      // of 9 gives k = 0.5 and the colour 0.40, 0.31, 0.27.
      float k = engine::Clamp01((fp.top - 3.0f) / 12.0f);
      col = engine::Color(0.55f - 0.30f * k, 0.42f - 0.22f * k, 0.36f - 0.18f * k, 1);
    }
    r.FillConvexPolygon(fp.corners, col);
    if (!fp.water && fp.top > 0.5f)
      for (size_t i = 0; i < fp.corners.size(); ++i)
        r.DrawLine(fp.corners[i], fp.corners[(i + 1) % fp.corners.size()], engine::Color(0.1f, 0.08f, 0.06f, 1));
  }

  // A ring in the player's colour under each character, then every sprite
  // (bodies, held weapons, pickups), then the health bars on top.
  for (auto* pc : players) {
    net::NetView* v = pc->view();
    // Owner numbers are taken down by one to match PlayerColour's index from zero, so owner 1 gets
    // the colour AddPhone gives the first phone. A character without a view gets that colour too.
    engine::Color col = PlayerColour(v ? v->owner() - 1 : 0);
    r.FillCircle(pc->transform().position(), ring, engine::Color(col.r, col.g, col.b, 0.45f));
    r.DrawCircle(pc->transform().position(), ring, col, ring * 0.15f);
  }
  r.DrawScene(scene);
  for (auto* pc : players) {
    engine::Vec3 p = pc->transform().position();
    // A maximum of zero or less would make the division meaningless, so the bar is then shown
    // empty. Health of 30 out of 120 gives 0.25, and the green part covers the left quarter of the
    // bar.
    float frac = pc->maxHealth > 0 ? engine::Clamp01(pc->health / pc->maxHealth) : 0.0f;
    // From above, up in the picture is +z, so the bar is moved along z to stand clear of the
    // character.
    engine::Vec3 a = p + engine::Vec3(-barHalf, 0, barUp), b = p + engine::Vec3(barHalf, 0, barUp + barHigh);
    r.FillRect(a, b, engine::Color(0.25f, 0.05f, 0.05f, 0.9f));
    if (frac > 0) r.FillRect(a, engine::Vec3(a.x + 2 * barHalf * frac, 0, b.z), engine::Color(0.2f, 0.9f, 0.25f, 1));
    r.DrawRect(a, b, engine::Color(0, 0, 0, 1));
  }
  return true;
}

}  // namespace citygame
