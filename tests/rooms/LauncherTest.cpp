// The menu's connection flows, each phone with its own launcher scene on one hub.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/engine/Engine.h"
#include "platform/engine/EngineTypes.h"
#include "platform/engine/Ui.h"
#include "platform/net/RegisterTypes.h"
#include "rooms/Launcher.h"
#include "rooms/RegisterTypes.h"
#include "rooms/RoomListItem.h"
#include "LauncherContent.h"
#include "support/MultiClient.h"

using rooms::Launcher;
using rooms::RoomListItem;
using testsupport::MultiClient;

namespace {

using roomstest::LauncherContent;

// Each test opens the launcher menu on one or more simulated phones, presses its buttons or calls
// its methods, and steps the shared hub until the room state, the screen and the log show the
// result. Make builds the hub and loads the menu on every phone, but nothing connects until a test
// calls Play or works on the net client directly. Calls into a launcher mostly go through With,
// which runs them as that phone. What a call does at once is checked before the next step, and
// what needs an answer from the hub is awaited with RunUntil. Launcher pointers hold only until
// the scene is loaded again.
class LauncherTest : public ::testing::Test {
 protected:
  // The hub options let a test slow the service down, which keeps a request unanswered long enough
  // to look at the screen in between.
  void Make(int clients, net::HubOptions hub = {}) {
    testsupport::MultiClientOptions o;
    o.content = LauncherContent();
    o.hub = hub;
    mc = std::make_unique<MultiClient>(clients, o);
    for (int i = 0; i < clients; ++i) Open(i);
  }
  // The nickname is stored before the menu loads, so the launcher finds it from its first frame.
  // Phone 0 is Rider0, a name that later checks rely on.
  void Open(int i) {
    engine::CurrentClientScope scope(mc->client(i));
    mc->client(i).prefs().SetString("NickName", "Rider" + std::to_string(i));
    ASSERT_TRUE(mc->scene(i).LoadSceneNow("LauncherMenu"));
    ASSERT_NE(launcher(i), nullptr);
  }
  Launcher* launcher(int i) { return mc->scene(i).FindObjectOfType<Launcher>(); }
  engine::Client& client(int i) { return mc->client(i); }
  net::Client& net(int i) { return mc->net(i); }
  void Play(int i) {
    mc->With(i, [&] { launcher(i)->playbtn->SetIsOn(true); return 0; });
  }
  // True as soon as the flag is set, even if it is left from an earlier connection. A test of a
  // reconnect has to see the old connection end first.
  bool InLobby(int i) {
    return mc->RunUntil([&] { return launcher(i) && launcher(i)->isInLobby; });
  }
  // A destroyed tile stays among the children until the engine clears it away, so those pending
  // are left out. Otherwise a list that was just rebuilt would count its old tiles as well.
  std::vector<RoomListItem*> Tiles(int i) {
    std::vector<RoomListItem*> out;
    for (engine::Transform* t : launcher(i)->roomListContent->transform().children())
      if (!t->gameObject().destroyPending()) out.push_back(t->gameObject().GetComponent<RoomListItem>());
    return out;
  }
  std::unique_ptr<MultiClient> mc;
};

}  // namespace

TEST_F(LauncherTest, TheNetworkNameCarriesThePrefixInBrackets) {
  Make(1);
  struct Case {
    const char* prefix;
    const char* nick;
    const char* name;
  } cases[] = {{"PRO", "Rider", "[PRO] Rider"}, {"", "Rider", "Rider"}, {"", "", ""}};
  for (auto& c : cases) {
    client(0).prefs().SetString("Prefix", c.prefix);
    // Both settings are changed under a launcher that is already running, so the name has to be
    // put together from the stored values on each call. With an empty prefix the brackets and the
    // space go too.
    client(0).prefs().SetString("NickName", c.nick);
    EXPECT_EQ(launcher(0)->NetworkName(), c.name);
  }
  // Short numbers are filled with zeros on the left, so 7 gives four characters like any other.
  EXPECT_EQ(Launcher::FourDigitName(7), "0007");
  EXPECT_EQ(Launcher::FourDigitName(9998), "9998");
  // The upper bound of Range is exclusive: Range(0, 9999) ends at 9998, the largest number tried
  // above. The 2000 draws would be likely, though not certain, to show an inclusive bound.
  for (int k = 0; k < 2000; ++k) EXPECT_LT(client(0).rng().Range(0, 9999), 9999);
}

TEST_F(LauncherTest, PlayConnectsUnderTheNetworkNameAndJoinsTheLobby) {
  Make(1);
  client(0).prefs().SetString("Prefix", "PRO");
  client(0).prefs().SetString("NicknameColor", "FF8800");
  Play(0);
  // Checked before the hub is stepped: the animation starts with the press and not with the first
  // answer.
  EXPECT_TRUE(launcher(0)->loadingAnimText->activeSelf());
  ASSERT_TRUE(InLobby(0));
  EXPECT_TRUE(launcher(0)->isConnectedToMaster);
  EXPECT_FALSE(launcher(0)->loadingAnimText->activeSelf());
  EXPECT_FALSE(launcher(0)->loadingAnimBar->activeSelf());
  EXPECT_EQ(net(0).nickname(), "[PRO] Rider0");
  // The colour travels as a player property, which is how the other phones can get it.
  EXPECT_EQ(net(0).localPlayer().prop("NicknameColor")->asString(), "FF8800");
  for (const char* line : {"Подключение...", "Подключено к Master Server", "Подключено к лобби"})
    EXPECT_TRUE(client(0).log().Contains(line)) << line;
}

TEST_F(LauncherTest, CreatingARoomListsItAndBothPlayersLoadItsScene) {
  Make(2);
  Play(0);
  Play(1);
  ASSERT_TRUE(InLobby(0) && InLobby(1));
  launcher(0)->ChangeRoom();  // DefaultScene only: stays
  // The launcher starts at index 0, so with two scenes the next press moves to index 1, City.
  launcher(0)->nameScenes = {"DefaultScene", "City"};
  launcher(0)->ChangeRoom();
  launcher(0)->input_Create->SetText("Arena");
  mc->With(0, [&] { launcher(0)->CreateRoom(); return 0; });
  // Phone 1 is still in the lobby, so the tile shows that the room's name, scene and limits
  // reached it through the room list.
  ASSERT_TRUE(mc->RunUntil([&] { return Tiles(1).size() == 1; }));
  RoomListItem* tile = Tiles(1)[0];
  EXPECT_EQ(tile->nameText->text, "Arena");
  EXPECT_EQ(tile->modeText->text, "City");
  EXPECT_EQ(tile->currentPlayersText->text, "1");
  EXPECT_EQ(tile->maxPlayersText->text, "10");
  EXPECT_TRUE(tile->thisButton->interactable);
  ASSERT_TRUE(mc->RunUntil([&] { return mc->scene(0).name() == "City"; }));
  EXPECT_TRUE(client(0).log().Contains("Подключение к комнате успешно!"));
  // The second player taps the tile.
  mc->With(1, [&] { return tile->thisButton->Click(); });
  // The text and the flag are set by the tap itself, before the hub has answered.
  EXPECT_EQ(launcher(1)->loadingText->text, "Joining Room...");
  EXPECT_TRUE(launcher(1)->isCreatingRoom);
  ASSERT_TRUE(mc->RunUntil([&] { return mc->scene(1).name() == "City"; }));
  EXPECT_EQ(net(1).room()->players.size(), 2u);
  EXPECT_EQ(net(1).localPlayer().prop("UserId")->asString(), "Guest_2") << "two guests never match";
}

TEST_F(LauncherTest, ARoomWithoutASceneLoadsTheDefaultAndItsTileKeepsTheTemplateText) {
  Make(2);
  Play(0);
  ASSERT_TRUE(InLobby(0));
  // Phone 1 connects and creates its room through the net client and not through its launcher, so
  // the room has neither a scene property nor a player limit.
  ASSERT_TRUE(mc->Connect(1));
  ASSERT_TRUE(net(1).createRoom("plain"));
  ASSERT_TRUE(mc->RunUntil([&] { return Tiles(0).size() == 1; }));
  EXPECT_EQ(Tiles(0)[0]->modeText->text, "Death match");
  // Zero stands for no limit. One player in a room of zero seats must not be taken for a full
  // room, so the tile stays open to taps.
  EXPECT_EQ(Tiles(0)[0]->maxPlayersText->text, "0");
  EXPECT_TRUE(Tiles(0)[0]->thisButton->interactable) << "no player limit is not full";
  mc->With(0, [&] { return Tiles(0)[0]->thisButton->Click(); });
  ASSERT_TRUE(mc->RunUntil([&] { return mc->scene(0).name() == "DefaultScene"; }));
}

TEST_F(LauncherTest, ClosedAndFullRoomsShowGreyAndCannotBeTapped) {
  Make(1);
  auto* item = mc->With(0, [&] { return mc->scene(0).Instantiate("RoomListItem")->GetComponent<RoomListItem>(); });
  // Open but full, with 10 of 10 seats taken. The second entry is closed and has no limit, so each
  // reason for greying out is tested apart from the other.
  item->SetUp(net::RoomEntry{"x", 10, 10, true, {}});
  EXPECT_FALSE(item->thisButton->interactable);
  EXPECT_EQ(item->itemBackground->color, item->closedRoomColor);
  auto* closed = mc->With(0, [&] { return mc->scene(0).Instantiate("RoomListItem")->GetComponent<RoomListItem>(); });
  closed->SetUp(net::RoomEntry{"y", 1, 0, false, {}});
  EXPECT_FALSE(closed->thisButton->interactable);
}

TEST_F(LauncherTest, CreatePressedTwiceWhileWaitingStartsOneRoutine) {
  Make(1);
  // Nothing has connected yet, so the first press leaves a routine waiting. The second has to
  // notice it, or two routines would each try to create a room once the connection is up.
  mc->With(0, [&] {
    launcher(0)->CreateRoom();
    launcher(0)->CreateRoom();
    return 0;
  });
  EXPECT_EQ(launcher(0)->routineCount(), 1u);
  mc->RunFor(1.1f);
  // A lower bound, so the test does not depend on the exact pause between two waiting lines.
  EXPECT_GE(client(0).log().CountContaining("Ожидание подключения к серверу..."), 2u);
  // Once connected the waiting create goes through.
  Play(0);
  ASSERT_TRUE(mc->RunUntil([&] { return mc->scene(0).name() == "DefaultScene"; }));
  EXPECT_EQ(net(0).room()->name, "Rider0") << "no name typed: the network name";
  EXPECT_EQ(net(0).room()->maxPlayers, 10);
}

TEST_F(LauncherTest, PlayWhileConnectedReconnectsWithTheCurrentNameAndColour) {
  Make(1);
  Play(0);
  ASSERT_TRUE(InLobby(0));
  client(0).prefs().SetString("NickName", "Ghost");
  client(0).prefs().SetString("NicknameColor", "00FF00");
  // The toggle is on from the first Play, so it goes off before it is pressed again; setting it on
  // twice would be no change.
  mc->With(0, [&] {
    launcher(0)->playbtn->SetIsOn(false);
    launcher(0)->playbtn->SetIsOn(true);
    return 0;
  });
  ASSERT_TRUE(mc->RunUntil([&] { return client(0).log().Contains("Ожидание отключения..."); }));
  // The old connection has to be seen ending, because InLobby could otherwise be satisfied by the
  // lobby the phone is leaving.
  ASSERT_TRUE(mc->RunUntil([&] { return !net(0).isConnected(); }));
  ASSERT_TRUE(InLobby(0));
  EXPECT_EQ(net(0).nickname(), "Ghost");
  EXPECT_EQ(net(0).localPlayer().prop("NicknameColor")->asString(), "00FF00");
}

TEST_F(LauncherTest, TheMapChooserWrapsAround) {
  Make(1);
  Launcher* l = launcher(0);
  l->nameScenes = {"DefaultScene", "City", "Harbour"};
  std::vector<int> seen;
  for (int k = 0; k < 3; ++k) {
    l->ChangeRoom();
    seen.push_back(l->numberCurrentScene);
  }
  // Three maps starting at index 0: the presses give 1, then 2, then back to 0. The fourth press
  // below lands on 1 again, which is City.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0}));
  l->ChangeRoom();
  // The label is read from the button's first child, so the text object has to stay first under
  // the button.
  EXPECT_EQ(l->changeMapBtn->transform().GetChild(0)->gameObject().GetComponent<engine::Text>()->text, "Map: City");
}

TEST_F(LauncherTest, FailedRoomOperationsShowTheServicesMessage) {
  Make(1);
  Play(0);
  ASSERT_TRUE(InLobby(0));
  Launcher* l = launcher(0);
  mc->With(0, [&] { l->JoinRoom(); return 0; });
  // An empty name is turned down by the launcher itself, so the message is there without a step of
  // the hub.
  EXPECT_EQ(l->ErrorText->text, "Please enter a room name!");
  EXPECT_TRUE(client(0).log().Contains("Ошибка: Имя комнаты не может быть пустым."));
  l->input_Join->SetText("nowhere");
  mc->With(0, [&] { l->JoinRoom(); return 0; });
  EXPECT_TRUE(l->loadingScreen->activeSelf());
  EXPECT_TRUE(l->loadingBarRunning());
  // The loading screen coming down marks the end of the request. The text, the flag and the bar
  // are checked after that, since they change with the same answer.
  ASSERT_TRUE(mc->RunUntil([&] { return !l->loadingScreen->activeSelf(); }));
  EXPECT_EQ(l->ErrorText->text, "Game does not exist");
  EXPECT_FALSE(l->isCreatingRoom);
  EXPECT_FALSE(l->loadingBarRunning());
  EXPECT_TRUE(client(0).log().Contains("Ошибка подключения к комнате: Game does not exist"));
  // The hub has no rooms at all here, so a random join must fail.
  mc->With(0, [&] { l->JoinRandomRoom(); return 0; });
  EXPECT_EQ(l->loadingText->text, "Joining Random Room...");
  ASSERT_TRUE(mc->RunUntil([&] { return !l->loadingScreen->activeSelf(); }));
  EXPECT_TRUE(client(0).log().Contains("Ошибка подключения к случайной комнате: No match found"));
  // An entry made with default values has an empty name, which the launcher reports in the log.
  mc->With(0, [&] { l->OnJoinRoom(net::RoomEntry{}); return 0; });
  EXPECT_TRUE(client(0).log().Contains("Ошибка, комната с 0 именем"));
}

TEST_F(LauncherTest, TheLoadingBarClimbsToNineTenthsAndWaits) {
  net::HubOptions slow;
  // Slow enough that the join is still unanswered during the two seconds measured below.
  slow.latency = 1.5;
  Make(1, slow);
  Play(0);
  ASSERT_TRUE(InLobby(0));
  Launcher* l = launcher(0);
  l->input_Join->SetText("somewhere");
  mc->With(0, [&] { l->JoinRoom(); return 0; });
  mc->RunFor(1.0f);
  EXPECT_NEAR(l->loadingBar->value(), 0.5f, 0.02f);
  mc->RunFor(1.0f);
  // At the pace of the first second, half the bar, two seconds would fill it. It stops at 0.9,
  // reached after about 1.8 seconds, and keeps running until the answer comes.
  EXPECT_NEAR(l->loadingBar->value(), 0.9f, 0.02f);
  EXPECT_TRUE(l->loadingBarRunning());
}

TEST_F(LauncherTest, ADisconnectTakesDownTheLoadingScreenAndTheFlags) {
  net::HubOptions slow;
  slow.latency = 0.5;
  Make(1, slow);
  Play(0);
  ASSERT_TRUE(InLobby(0));
  Launcher* l = launcher(0);
  l->input_Join->SetText("somewhere");
  mc->With(0, [&] { l->JoinRoom(); return 0; });
  // Cut straight after the request, with no step between and half a second of latency. The join
  // gets no answer, so the disconnect alone has to clear the loading screen and the flags.
  ASSERT_TRUE(mc->hub().Cut(net(0)));
  ASSERT_TRUE(mc->RunUntil([&] { return !l->loadingScreen->activeSelf(); }));
  EXPECT_FALSE(l->isConnectedToMaster);
  EXPECT_FALSE(l->isInLobby);
  EXPECT_FALSE(l->isCreatingRoom);
}

TEST_F(LauncherTest, OfflineRoomsAreNamedAfterTheMapAndLoadIt) {
  Make(1);
  Launcher* l = launcher(0);
  l->nameScenes = {"DefaultScene", "City"};
  l->ChangeRoom();
  l->offlineMode->SetIsOn(true);
  mc->With(0, [&] { l->CreateRoom(); return 0; });
  // Offline mode is on as soon as CreateRoom returns, with no connection to wait for.
  EXPECT_TRUE(net(0).offline());
  ASSERT_TRUE(mc->RunUntil([&] { return mc->scene(0).name() == "City"; }));
  // No room name was typed. The name comes from the chosen map, and the phone is the master of its
  // own room.
  EXPECT_EQ(net(0).room()->name, "City");
  EXPECT_TRUE(net(0).isMaster());
  for (const char* line : {"Оффлайн-режим активирован", "Комната в оффлайн-режиме создана: City"})
    EXPECT_TRUE(client(0).log().Contains(line)) << line;
}

TEST_F(LauncherTest, GoingOfflineFromTheLobbyDisconnectsFirst) {
  Make(1);
  Play(0);
  ASSERT_TRUE(InLobby(0));
  Launcher* l = launcher(0);
  // Called while a live connection is up, which has to close before the offline room can start.
  // The log line at the end shows that the launcher waited for it.
  mc->With(0, [&] { l->ActivateOfflineMode(); return 0; });
  EXPECT_EQ(l->loadingText->text, "Loading...");
  ASSERT_TRUE(mc->RunUntil([&] { return mc->scene(0).name() == "DefaultScene"; }));
  EXPECT_TRUE(net(0).offline());
  EXPECT_TRUE(client(0).log().Contains("Ожидание отключения..."));
}

namespace {
// A verifier with one known token: token-a belongs to account-a, and any other text gives no
// account. The unnamed namespace keeps it apart from the type of the same name in the identity
// tests.
struct Accounts : net::IdentityVerifier {
  std::optional<std::string> Verify(const std::string& token) override {
    if (token == "token-a") return "account-a";
    return std::nullopt;
  }
};
}  // namespace

TEST_F(LauncherTest, ASecondDeviceOfOneAccountIsTurnedAwayAndTheMenuReloads) {
  Make(2);
  // The hub exists only after Make, and the verifier has to be in place before the first Play
  // sends a token.
  mc->hub().SetVerifier(std::make_shared<Accounts>());
  net(0).settings().authToken = "token-a";
  net(1).settings().authToken = "token-a";
  Play(0);
  Play(1);
  ASSERT_TRUE(InLobby(0) && InLobby(1));
  launcher(0)->input_Create->SetText("mine");
  mc->With(0, [&] { launcher(0)->CreateRoom(); return 0; });
  ASSERT_TRUE(mc->RunUntil([&] { return net(0).inRoom(); }));
  EXPECT_EQ(net(0).localPlayer().prop("UserId")->asString(), "account-a");
  launcher(1)->input_Join->SetText("mine");
  // Counted before the join, so the reload after the refusal can be told from the menu's first
  // load.
  int loads = mc->scene(1).loadCount();
  mc->With(1, [&] { launcher(1)->JoinRoom(); return 0; });
  ASSERT_TRUE(mc->RunUntil([&] { return client(1).log().Contains("Вы уже подключены с другого устройства!"); }));
  // Used only up to the reload. After that the scene is asked directly, since this launcher
  // belongs to the scene that was replaced.
  Launcher* l = launcher(1);
  EXPECT_FALSE(l->playbtn->isOn());
  EXPECT_EQ(l->mainNotificationText->text, "You are already connected on another device!!");
  EXPECT_FALSE(net(1).isConnected());
  // The two waits put the reload between 4.5 and 5.5 seconds after the refusal, which leaves the
  // notice on screen for about five seconds.
  mc->RunFor(4.5f);
  EXPECT_EQ(mc->scene(1).loadCount(), loads);
  mc->RunFor(1.0f);
  EXPECT_EQ(mc->scene(1).loadCount(), loads + 1);
  EXPECT_EQ(mc->scene(1).name(), "LauncherMenu");
  // The refused phone took no seat: the room still has its creator alone.
  EXPECT_EQ(net(0).room()->players.size(), 1u);
}

TEST_F(LauncherTest, QuickJoinsMakeAFourDigitRoomOrFindOne) {
  Make(2);
  Play(0);
  Play(1);
  ASSERT_TRUE(InLobby(0) && InLobby(1));
  mc->With(0, [&] { launcher(0)->JoinOrCreateRoom(); return 0; });
  EXPECT_FALSE(launcher(0)->loadingScreen->activeSelf()) << "no loading screen for quick joins";
  ASSERT_TRUE(mc->RunUntil([&] { return net(0).inRoom(); }));
  const net::Room* room = net(0).room();
  // Quick rooms take their names from a four-digit number, unlike CreateRoom, which falls back on
  // the network name. They also have no player limit and no scene property, so the second phone
  // ends in DefaultScene.
  ASSERT_EQ(room->name.size(), 4u);
  EXPECT_EQ(room->maxPlayers, 0);
  EXPECT_TRUE(room->props.empty());
  mc->With(1, [&] { launcher(1)->ConnectRandomOrCreateRoom(); return 0; });
  ASSERT_TRUE(mc->RunUntil([&] { return net(1).inRoom(); }));
  // The only room on the hub is phone 0's, so a random join has to find it. A different name would
  // mean that a second room was made.
  EXPECT_EQ(net(1).room()->name, room->name);
  ASSERT_TRUE(mc->RunUntil([&] { return mc->scene(1).name() == "DefaultScene"; }));
}

TEST_F(LauncherTest, TheLateWordOfAReplacedConnectionChangesNothing) {
  Make(1);
  Play(0);
  ASSERT_TRUE(InLobby(0));
  Launcher* l = launcher(0);
  // Play again while connected (a new name, say), then Create while that reconnect runs.
  mc->With(0, [&] {
    l->playbtn->SetIsOn(false);
    l->playbtn->SetIsOn(true);
    l->CreateRoom();
    return 0;
  });
  // The create is accepted while the reconnect is still running, and the flag shows that it is
  // waiting for its turn.
  ASSERT_TRUE(l->isCreatingRoom);
  // The old connection's disconnect is heard in the next frames: the new attempt goes on.
  for (int i = 0; i < 3; ++i) {
    mc->Step();
    // Once the lobby is reached the animation may stop and the create may go ahead, so the checks
    // apply only to the frames before that.
    if (l->isInLobby) break;
    EXPECT_TRUE(l->loadingAnimText->activeSelf()) << "still connecting, frame " << i;
    EXPECT_TRUE(l->isCreatingRoom) << "the create still waits, frame " << i;
  }
  ASSERT_TRUE(mc->RunUntil([&] { return mc->scene(0).name() == "DefaultScene"; }, 300)) << "the create went through";
  EXPECT_TRUE(net(0).inRoom());
}

TEST_F(LauncherTest, RoomsMadeFromTheMenuKeepASeatForAReconnect) {
  Make(2);
  EXPECT_DOUBLE_EQ(launcher(0)->playerTtl, 60) << "the menu scene's setting";
  Play(0);
  Play(1);
  ASSERT_TRUE(InLobby(0) && InLobby(1));
  launcher(0)->input_Create->SetText("Arena");
  mc->With(0, [&] { launcher(0)->CreateRoom(); return 0; });
  ASSERT_TRUE(mc->RunUntil([&] { return mc->scene(0).name() == "DefaultScene"; }));
  // The seat time passes from the launcher's setting into the room it creates, so the hub knows
  // how long to hold a lost player's place.
  EXPECT_DOUBLE_EQ(net(0).room()->playerTtl, 60);
  mc->With(1, [&] { launcher(1)->JoinOrCreateRoom(); return 0; });
  // A quick room's name has four characters, so it cannot be Arena: phone 1 is in a room of its
  // own here.
  ASSERT_TRUE(mc->RunUntil([&] { return net(1).inRoom(); }));
  EXPECT_DOUBLE_EQ(net(1).room()->playerTtl, 60) << "a quick room keeps seats too";
  // The host's link drops; the match screen's reconnect takes the seat back.
  int seat = net(0).localActor();
  ASSERT_TRUE(mc->hub().Cut(net(0)));
  ASSERT_TRUE(mc->RunUntil([&] { return !net(0).isConnected(); }, 120));
  ASSERT_TRUE(mc->With(0, [&] { return net(0).reconnectAndRejoin(); }));
  ASSERT_TRUE(mc->RunUntil([&] { return net(0).inRoom(); }, 300));
  EXPECT_EQ(net(0).room()->name, "Arena");
  EXPECT_EQ(net(0).localActor(), seat);
}
