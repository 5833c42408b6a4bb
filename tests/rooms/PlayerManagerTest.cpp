/*
 * Plays whole matches on simulated phones and checks how the hub handles spawning, quitting, the
 * own car, lost connections and the steering panels. The first tests use the small match scene as
 * it stands, while PlayerHud opens a variant with the hub's own widgets on phones that are online
 * or offline. In the tests with several phones, calls into the hub go through mc->With and the
 * match then advances frame by frame until a condition holds or a frame limit runs out. What a
 * phone did wrong is read from its log, so several tests clear the history just before the step
 * they measure.
 */
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/CarDataSO.h"
#include "gameplay/ArrowIndicatorQuest.h"
#include "gameplay/cars/CarController.h"
#include "world/NPCSpawner.h"
#include "world/Waypoint.h"
#include "gameplay/PlayerMatchFixture.h"
#include "platform/engine/Log.h"
#include "platform/net/Client.h"
#include "platform/net/Hub.h"

namespace playertest {
namespace {

// Returns the messages instead of a count, so that comparing with an empty vector prints the
// unexpected errors when a check fails. Fatal levels above Error are included by the >=
// comparison.
std::vector<std::string> Errors(const engine::Log& log) {
  std::vector<std::string> out;
  for (auto& e : log.History())
    if (e.level >= engine::LogLevel::Error) out.push_back(e.message);
  return out;
}

// Asks for a spawn point 50 times, because a choice that varies between calls could fall in Group0
// once by luck. The district is read from the name of the waypoint's parent.
TEST_F(PlayerMatch, SpawnTransformIsAlwaysADistrictZeroWaypoint) {
  Start(1);
  auto* pm = mc->scene(0).FindObjectOfType<rooms::PlayerManager>();
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->playerController.get(), Own(0));
  EXPECT_EQ(mc->net(0).sendRate(), 5);
  EXPECT_EQ(mc->net(0).serializationRate(), 5);
  for (int i = 0; i < 50; ++i) {
    engine::Transform* t = mc->With(0, [&] { return pm->SpawnTransform(); });
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->parent()->gameObject().name(), "Group0");
  }
}

TEST_F(PlayerMatch, APlayerLeavingTakesItsCharacterFromTheOthers) {
  Start(3);
  ASSERT_TRUE(mc->net(2).leaveRoom());
  // The removal has to travel from the leaver to both remaining phones, so the test waits for each
  // of them to drop from three characters to two.
  ASSERT_TRUE(mc->RunUntil([&] { return Characters(0).size() == 2 && Characters(1).size() == 2; }, 300));
  // The count alone does not tell whose character went, so phone 1's copy is looked up on phone 0
  // as well.
  EXPECT_NE(Copy(0, 1), nullptr);
  // The leaver goes offline and its clean-up is no error.
  EXPECT_FALSE(mc->net(2).isConnected());
  EXPECT_EQ(Errors(mc->client(2).log()), std::vector<std::string>{});
}

// The host quitting takes its own character only; the others play on and still respawn.
TEST_F(PlayerMatch, TheHostQuittingTakesOnlyWhatItOwns) {
  Start(3);
  // Phone 0 must be master at the moment it quits, or the test would only repeat the case of an
  // ordinary player leaving.
  ASSERT_TRUE(mc->net(0).isMaster());
  auto* pm = mc->scene(0).FindObjectOfType<rooms::PlayerManager>();
  mc->With(0, [&] { pm->OnApplicationQuit(); });
  EXPECT_FALSE(mc->net(0).isConnected());
  ASSERT_TRUE(mc->RunUntil([&] { return Characters(1).size() == 2 && Characters(2).size() == 2; }, 300));
  // Sixty further frames give a late, wrong removal time to show before the counts are checked
  // again.
  mc->Step(60);
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Characters(i).size(), 2u) << "the other two stay";
    EXPECT_NE(Copy(i, 1), nullptr);
    EXPECT_NE(Copy(i, 2), nullptr);
    EXPECT_EQ(Errors(mc->client(i).log()), std::vector<std::string>{});
  }
  // The match goes on: a death on phone 1 still ends in a respawn.
  gameplay::PlayerController* pc = Own(1);
  // The hit of 100 equals the full health checked after the respawn, so a single call is enough to
  // kill.
  mc->With(1, [&] { pc->TakeDamage(pc->transform().position(), 100, std::nullopt, false, 0, ""); });
  ASSERT_TRUE(pc->_isDead);
  ASSERT_TRUE(mc->RunUntil([&] { return pc->respawnCount() == 1; }, 600));
  EXPECT_FLOAT_EQ(pc->health, 100);
  EXPECT_NE(Copy(2, 1), nullptr);
}

// The match scene with the hub's own screen: the offline banner, the
// disconnect panel, the label-size slider and the spawn-car button.
std::shared_ptr<const engine::Content> HudContent() {
  // The static's initializer builds this content once and later calls share it. It works on a
  // copy, because the repository's content is const and is shared with other tests.
  static std::shared_ptr<const engine::Content> content = [] {
    auto c = std::make_shared<engine::Content>(*testsupport::RepoContent());
    std::string s = kSceneJson;
    // Inserts text before or after the first match of an anchor. If the anchor is missing, the
    // test fails and the JSON stays as it was, since inserting at npos would throw.
    auto put = [&s](const std::string& at, const std::string& what, bool before) {
      size_t p = s.find(at);
      EXPECT_NE(p, std::string::npos) << at;
      if (p != std::string::npos) s.insert(before ? p : p + at.size(), what);
    };
    // Both replacements have to happen before the text is parsed. The 4 is the length of MODE, and
    // the 17 is the 15 letters of the scene name plus its two quotes.
    s.replace(s.find("MODE"), 4, "0");
    s.replace(s.find("\"PlayerTestScene\""), 17, "\"PlayerHudScene\"");
    // The ids given here are the ones the hub's fields name in the next insertion, so the two
    // texts must be changed together. The banner and the disconnect panel start inactive, so
    // finding one active means that something switched it on. The slider's value of 2 is what the
    // label scale is later checked against.
    put(R"({"name": "PlayerManager", "id": "pm")",
        R"({"name": "OfflineMode", "id": "offline", "active": false, "components": [{"type": "Text", "text": "Offline"}]},
    {"name": "DisconnectPanel", "id": "disconnect", "active": false, "children": [
      {"name": "DisconnectText", "id": "disconnecttext", "components": [{"type": "Text", "text": ""}]}]},
    {"name": "LabelSize", "id": "labelsize", "components": [{"type": "Slider", "minValue": 0.5, "maxValue": 3, "value": 2}]},
    {"name": "SpawnCarButton", "id": "spawncar", "components": [{"type": "Button"}]},
    )",
        true);
    put(R"("playerPrefab": "Player",)",
        R"( "carData": "CarData", "offlineMode": "offline", "disconnectPanel": "disconnect",
      "disconnectText": "disconnecttext", "sizeLabelSlider": "labelsize", "spawnCarButton": "spawncar",)",
        false);
    c->AddScene("PlayerHudScene", engine::Json::parse(s));
    return c;
  }();
  return content;
}

// What one phone brings to the match. A pickedCar of -1 means no car was picked; from 0 up the hub
// is expected to show the spawn button.
struct Phone {
  bool offline = false;
  int pickedCar = -1;
};

class PlayerHud : public PlayerMatch {
 protected:
  // Online phones share one room (the first one makes it); each offline phone
  // plays alone in its own local room. Returns once every character is in.
  void Open(const std::vector<Phone>& phones, double playerTtl = 0) {
    testsupport::MultiClientOptions o;
    o.content = HudContent();
    mc = std::make_unique<testsupport::MultiClient>(int(phones.size()), o);
    net::RoomOptions ro;
    ro.playerTtl = playerTtl;
    // Turns true with the first online phone, which creates the room and passes playerTtl; later
    // online phones join it. Offline phones leave it alone, so for {offline, online, online} phone
    // 1 is the creator.
    bool made = false;
    for (int i = 0; i < mc->size(); ++i) {
      if (phones[size_t(i)].offline) {
        ASSERT_TRUE(mc->net(i).setOffline(true));
        ASSERT_TRUE(mc->net(i).createRoom("solo"));
        ASSERT_TRUE(mc->RunUntil([&] { return mc->net(i).inRoom(); }, 60));
      } else {
        ASSERT_TRUE(mc->Connect(i));
        ASSERT_TRUE(made ? mc->JoinRoom(i, "match") : mc->CreateRoom(i, "match", ro));
        made = true;
      }
    }
    for (int i = 0; i < mc->size(); ++i) {
      auto* cars = mc->client(i).assets().Get<data::CarDataSO>("CarData");
      ASSERT_NE(cars, nullptr);
      // The choice is written to the phone's own asset before the level loads, so it is already in
      // place when the hub starts.
      cars->pickedCar = phones[size_t(i)].pickedCar;
      ASSERT_TRUE(mc->net(i).loadLevel("PlayerHudScene"));
    }
    int online = 0;
    for (auto& p : phones) online += p.offline ? 0 : 1;
    // An online phone waits for one character per online phone, an offline phone for its own only.
    // With two of each kind, the online phones wait for 2 characters and the offline ones for 1.
    ASSERT_TRUE(mc->RunUntil(
        [&] {
          for (int i = 0; i < mc->size(); ++i)
            if (int(Characters(i).size()) != (phones[size_t(i)].offline ? 1 : online)) return false;
          return true;
        },
        300));
    mc->Step(2);
  }
  rooms::PlayerManager* Hub(int i) { return mc->scene(i).FindObjectOfType<rooms::PlayerManager>(); }
  engine::Log& LogOf(int i) { return mc->client(i).log(); }

  // The hub's own warning, not the net client's.
  static bool WarnsOf(const engine::Log& log, std::string_view cause) {
    // The rfind call with position 0 matches only at the start of the message, so a warning that
    // merely contains "net:" further on still counts.
    for (auto& e : log.History())
      if (e.level == engine::LogLevel::Warning && e.message.find(cause) != std::string::npos &&
          e.message.rfind("net:", 0) != 0)
        return true;
    return false;
  }
};

// The own car: at the first valid road point along a next link, with an arrow under the
// character, marked as the player's own and out of the AI's hands; one at a time.
TEST_F(PlayerHud, SpawnCarMakesTheOwnCarWithItsArrowOnceAtATime) {
  Open({{false, 0}, {false, -1}});
  rooms::PlayerManager* pm = Hub(0);
  ASSERT_NE(pm, nullptr);
  // Lays out a road by hand with a single valid spawn point, so that the place and heading of the
  // car are known beforehand. A spawner is added only if the hub has none yet.
  world::Waypoint* start = mc->With(0, [&] {
    engine::Scene& s = mc->scene(0);
    auto* spawner = pm->npcSpawner.get();
    if (!spawner) {
      spawner = &s.CreateGameObject("Spawner")->AddComponent<world::NPCSpawner>();
      pm->npcSpawner = spawner;
    }
    auto* a = &s.CreateGameObject("RoadA")->AddComponent<world::Waypoint>();
    auto* b = &s.CreateGameObject("RoadB")->AddComponent<world::Waypoint>();
    // RoadB differs from RoadA only by 10 in z, so the link runs along (0, 0, 10) and its unit
    // direction is (0, 0, 1). That is why the nose is later expected to have z close to 1.
    a->transform().SetPosition({3, 0.3f, 3});
    b->transform().SetPosition({3, 0.3f, 13});
    a->nextWaypoints.push_back(b);
    spawner->validCarSpawnPoints = {a};
    pm->carPrefab = {engine::TemplateRef{"Car_Sedan"}};
    return a;
  });
  mc->With(0, [&] { pm->SpawnCar(); });
  ASSERT_TRUE(pm->car);
  auto* car = pm->car->GetComponent<gameplay::CarController>();
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->transform().position(), start->position());
  EXPECT_NEAR(car->Nose().z, 1.0f, 1e-4f) << "heading along the link";
  EXPECT_TRUE(car->_isPlayerOwner);
  EXPECT_FALSE(car->isFollowingWaypoints);
  EXPECT_FALSE(car->npcControlled);
  ASSERT_TRUE(car->arr);
  EXPECT_EQ(car->arr->transform().parent(), &Own(0)->transform());
  auto* arrow = car->arr->GetComponent<gameplay::ArrowIndicatorQuest>();
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow->iconNumber, 2);
  EXPECT_EQ(arrow->target.get(), &car->transform());
  // These frames let the car reach the other phone and let its own start run, which could have
  // handed it back to the waypoints. The flag is therefore checked a second time.
  mc->Step(3);
  EXPECT_EQ(mc->scene(1).FindObjectsOfType<gameplay::CarController>().size(), 1u) << "the other phone sees it";
  EXPECT_FALSE(car->isFollowingWaypoints) << "still parked after its start";

  // Two checks are needed after the second call: the pointer shows that the hub kept its car, and
  // the count shows that no extra car stands in the scene without the hub pointing to it.
  engine::GameObject* first = pm->car.get();
  mc->With(0, [&] { pm->SpawnCar(); });
  EXPECT_EQ(pm->car.get(), first) << "one own car at a time";
  EXPECT_EQ(mc->scene(0).FindObjectsOfType<gameplay::CarController>().size(), 1u);
}

// These two lines tell which way the hub took after a disconnect. They are searched for literally,
// so they must change together with the hub's log text.
constexpr const char* kRejoinLine = "Attempting to reconnect and rejoin the room...";
constexpr const char* kOtherLine = "Disconnected due to other reasons. Please check the network connection.";

TEST_F(PlayerHud, EachPhoneStartsItsOwnMatchScreen) {
  // The four phones cover each pairing of online or offline with a car picked or not. This shows
  // that the banner follows only the offline flag and the button only pickedCar.
  const std::vector<Phone> phones = {{false, -1}, {false, 0}, {true, -1}, {true, 0}};
  Open(phones);
  for (int i = 0; i < mc->size(); ++i) {
    SCOPED_TRACE("phone " + std::to_string(i));
    const Phone& p = phones[size_t(i)];
    rooms::PlayerManager* pm = Hub(i);
    ASSERT_NE(pm, nullptr);
    ASSERT_TRUE(pm->offlineMode && pm->spawnCarButton && pm->disconnectPanel);
    EXPECT_EQ(pm->offlineMode->activeSelf(), p.offline);
    EXPECT_EQ(pm->spawnCarButton->gameObject().activeSelf(), p.pickedCar >= 0);
    EXPECT_FALSE(pm->disconnectPanel->activeSelf());

    gameplay::PlayerController* own = Own(i);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(pm->playerController.get(), own);
    ASSERT_TRUE(own->labelTrans);
    engine::Vec3 s = own->labelTrans->localScale();
    // The slider's value of 2 goes to x and y while z becomes 0, so the expected label scale is
    // (2, 2, 0).
    EXPECT_FLOAT_EQ(s.x, 2.0f);
    EXPECT_FLOAT_EQ(s.y, 2.0f);
    EXPECT_FLOAT_EQ(s.z, 0.0f);
    EXPECT_EQ(Errors(LogOf(i)), std::vector<std::string>{});
  }
}

TEST_F(PlayerHud, ATimedOutPhoneShowsTheCauseAndRejoinsItsSeat) {
  // The room is made with a playerTtl of 30 so that the seat is still held when the phone comes
  // back. The actor number is noted now, because getting the same one again proves a rejoin and
  // not a fresh join.
  Open({{}, {}}, 30);
  int seat = mc->net(1).localActor();
  // Drops the messages from connecting and loading, so the later searches and the count of one
  // rejoin line cover this disconnect alone.
  LogOf(1).ClearHistory();
  ASSERT_TRUE(mc->hub().Cut(mc->net(1)));
  ASSERT_TRUE(mc->RunUntil([&] { return LogOf(1).Contains(kRejoinLine); }, 120));

  // The pointer is used again after the return, which works because rejoining does not reload the
  // scene.
  rooms::PlayerManager* pm = Hub(1);
  EXPECT_TRUE(pm->disconnectPanel->activeSelf());
  EXPECT_EQ(pm->disconnectText->text, "ClientTimeout");
  EXPECT_TRUE(WarnsOf(LogOf(1), "ClientTimeout"));
  EXPECT_FALSE(LogOf(1).Contains(kOtherLine));

  ASSERT_TRUE(mc->RunUntil([&] { return mc->net(1).inRoom(); }, 300));
  EXPECT_EQ(mc->net(1).localActor(), seat);
  // Back in its seat with the one character it had: the scene start does not run again.
  ASSERT_TRUE(mc->RunUntil([&] { return Characters(1).size() == 2 && Own(1) != nullptr; }, 300));
  // A second character spawned by mistake would need some frames to appear on both phones, so the
  // counts are taken after 30 more.
  mc->Step(30);
  EXPECT_EQ(Characters(0).size(), 2u);
  EXPECT_EQ(Characters(1).size(), 2u);
  EXPECT_EQ(LogOf(1).CountContaining(kRejoinLine), 1u);
  EXPECT_EQ(Errors(LogOf(1)), std::vector<std::string>{});
  EXPECT_FALSE(pm->disconnectPanel->activeSelf()) << "back in the room: the panel goes";
  // The character that came back answers the match screen again.
  gameplay::PlayerController* back = Own(1);
  EXPECT_EQ(pm->playerController.get(), back);
  EXPECT_EQ(back->joystickLegs.get(), pm->joystickLegs.get());
  engine::Vec3 before = back->transform().position();
  // Back where it stood, beside the other character: it walks off across their row.
  pm->joystickLegs->SetInput(0, -1);
  mc->RunFor(0.2f);
  // The stick is pushed fully to negative y, which walks the character towards lower z. The
  // difference is therefore before minus after: going from z 5 to z 4.6 would give 0.4 and pass.
  EXPECT_GT(before.z - back->transform().position().z, 0.3f);
}

// Runs the hub's disconnect handler once for each listed cause. Two of the nine should start a
// rejoin; the others should only show the panel and log the other line.
TEST_F(PlayerHud, OnlyATimeOutOrAFailedConnectTriesToRejoin) {
  struct Case {
    net::DisconnectCause cause;
    bool rejoins;
  };
  const Case cases[] = {
      {net::DisconnectCause::ClientTimeout, true},      {net::DisconnectCause::ExceptionOnConnect, true},
      {net::DisconnectCause::None, false},              {net::DisconnectCause::ClientLogic, false},
      {net::DisconnectCause::ServerTimeout, false},     {net::DisconnectCause::Exception, false},
      {net::DisconnectCause::ServerLogic, false},       {net::DisconnectCause::AuthFailed, false},
      {net::DisconnectCause::ServerFull, false},
  };
  for (const Case& c : cases) {
    std::string name(net::causeName(c.cause));
    SCOPED_TRACE(name);
    Open({{}, {}}, 30);
    // A failed ASSERT inside Open returns from Open only, so the loop has to stop itself before
    // using a match that was not fully set up.
    if (HasFatalFailure()) return;
    rooms::PlayerManager* pm = Hub(1);
    // The phone loses its link unheard, then hears the cause under test.
    mc->net(1).removeCallbacks(pm);
    ASSERT_TRUE(mc->hub().Cut(mc->net(1)));
    // Waits until the phone is neither connected nor trying to connect. Otherwise the isConnecting
    // check below could pick up an older attempt and not the hub's answer to the cause.
    ASSERT_TRUE(mc->RunUntil([&] { return !mc->net(1).isConnected() && !mc->net(1).isConnecting(); }, 120));
    // A hidden panel confirms that the hub did not hear of the real disconnect, so what follows
    // comes from the cause passed by hand.
    ASSERT_FALSE(pm->disconnectPanel->activeSelf());
    mc->net(1).addCallbacks(pm);
    LogOf(1).ClearHistory();

    mc->With(1, [&] { pm->onDisconnected(c.cause); });
    EXPECT_TRUE(pm->disconnectPanel->activeSelf());
    EXPECT_EQ(pm->disconnectText->text, name);
    EXPECT_TRUE(WarnsOf(LogOf(1), name));
    EXPECT_EQ(LogOf(1).Contains(kRejoinLine), c.rejoins);
    EXPECT_EQ(LogOf(1).Contains(kOtherLine), !c.rejoins);
    // No frame has run since the call, so this catches the attempt just as it begins. Sixty frames
    // later only the rejoining causes may have brought the phone back into the room.
    EXPECT_EQ(mc->net(1).isConnecting(), c.rejoins);
    EXPECT_EQ(Errors(LogOf(1)), std::vector<std::string>{});
    mc->Step(60);
    EXPECT_EQ(mc->net(1).inRoom(), c.rejoins);
  }
}

// The steering scheme: 0 shows the buttons, 1 the joystick, anything else changes nothing.
TEST(PlayerManagerScheme, CarControllerSettingsSwitchesThePanels) {
  engine::Client client(engine::ClientOptions{"scheme", 1, "", "", std::make_shared<engine::Content>()});
  engine::CurrentClientScope scope(client);
  engine::Scene& scene = client.scene();
  auto* buttons = scene.CreateGameObject("LeftController");
  auto& joystick = scene.CreateGameObject("JoystickLeft")->AddComponent<engine::Joystick>();
  auto* hub = scene.CreateGameObject("Hub");
  // The hub object is switched off before it gets its component, so the test works through direct
  // calls alone, with just the two panels wired up.
  hub->SetActive(false);
  auto& pm = hub->AddComponent<rooms::PlayerManager>();
  pm.leftController = buttons;
  pm.joystickLeft = &joystick;
  // The order of the cases matters, because a setting that changes nothing must leave what the
  // previous case showed. So 2 and -1 come after 1 and keep the joystick, while 7 comes after 0
  // and keeps the buttons.
  struct Case {
    int setting;
    bool buttonsShown, joystickShown;
  } cases[] = {{0, true, false}, {1, false, true}, {2, false, true}, {-1, false, true}, {0, true, false}, {7, true, false}};
  for (const Case& c : cases) {
    pm.CarControllerSettings(c.setting);
    EXPECT_EQ(buttons->activeSelf(), c.buttonsShown) << c.setting;
    EXPECT_EQ(joystick.gameObject().activeSelf(), c.joystickShown) << c.setting;
  }
  EXPECT_EQ(pm.CarControls().joystickLeft.get(), &joystick);
}

}  // namespace
}  // namespace playertest
