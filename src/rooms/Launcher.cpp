/*
 * Drives the menu from connecting to loading the match scene. Connection leads to ConnectNow, and
 * the callbacks then set isConnectedToMaster and isInLobby, which CreateRoomRoutine waits for.
 * Creating by CreateRoom and joining by name, by tile or at random raise isCreatingRoom and start
 * the loading bar; onRoomJoined lowers the flag and loads the level, while a failure or a
 * disconnect hides the loading screen. Replacing a connection goes through DropConnection, which
 * counts the disconnect callback still due so that onDisconnected can pass over it. Offline rooms
 * take the same onRoomJoined path but choose their scene locally.
 */
#include "rooms/Launcher.h"

#include <cstdio>

#include "platform/backend/Session.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "rooms/RoomListItem.h"

namespace rooms {

namespace {
// A string object rather than a literal, because ChosenScene returns a reference to it. It also
// serves onRoomJoined when the room names no scene.
const std::string kDefaultScene = "DefaultScene";
}

// The run-time flags isConnectedToMaster, isInLobby and isCreatingRoom are not registered here;
// the code below alone sets them.
void Launcher::Fields(engine::FieldTable<Launcher>& t) {
  t.field("input_Create", &Launcher::input_Create)
      .field("input_Join", &Launcher::input_Join)
      .field("ErrorText", &Launcher::ErrorText)
      .field("mainNotificationText", &Launcher::mainNotificationText)
      .field("loadingAnimText", &Launcher::loadingAnimText)
      .field("loadingAnimBar", &Launcher::loadingAnimBar)
      .field("playbtn", &Launcher::playbtn)
      .field("toogleIsVisibleRoom", &Launcher::toogleIsVisibleRoom)
      .field("toogleIsOpenRoom", &Launcher::toogleIsOpenRoom)
      .field("offlineMode", &Launcher::offlineMode)
      .field("nameScenes", &Launcher::nameScenes)
      .field("numberCurrentScene", &Launcher::numberCurrentScene)
      .field("changeMapBtn", &Launcher::changeMapBtn)
      .field("roomListContent", &Launcher::roomListContent)
      .field("roomListPrefab", &Launcher::roomListPrefab)
      .field("loadingScreen", &Launcher::loadingScreen)
      .field("loadingBar", &Launcher::loadingBar)
      .field("loadingText", &Launcher::loadingText)
      .field("playerTtl", &Launcher::playerTtl)
      .method("Connection", &Launcher::Connection)
      .method("ChangeRoom", &Launcher::ChangeRoom)
      .method("CreateRoom", &Launcher::CreateRoom)
      .method("ActivateOfflineMode", &Launcher::ActivateOfflineMode)
      .method("JoinRoom", &Launcher::JoinRoom)
      .method("JoinRandomRoom", &Launcher::JoinRandomRoom)
      .method("JoinOrCreateRoom", &Launcher::JoinOrCreateRoom)
      .method("ConnectRandomOrCreateRoom", &Launcher::ConnectRandomOrCreateRoom);
}

net::Client& Launcher::Net() const { return net::Client::For(client()); }

// With prefix "VIP" and nickname "Ann" the result is "[VIP] Ann". It is also the room name when
// the create field is left empty.
std::string Launcher::NetworkName() const {
  engine::Settings& prefs = client().prefs();
  std::string prefix = prefs.GetString("Prefix");
  std::string nick = prefs.GetString("NickName");
  return prefix.empty() ? nick : "[" + prefix + "] " + nick;
}

// The index is a registered field, so it can hold a number the scene list does not cover; such a
// number is logged and falls back to the default. The reference may point into nameScenes, so a
// caller that keeps the name past a change of that list needs a copy.
const std::string& Launcher::ChosenScene() const {
  if (numberCurrentScene >= 0 && size_t(numberCurrentScene) < nameScenes.size()) return nameScenes[size_t(numberCurrentScene)];
  engine::LogError("Launcher: map {0} is not among the {1} offered scenes", numberCurrentScene, nameScenes.size());
  return kDefaultScene;
}

void Launcher::ShowConnecting(bool on) {
  if (loadingAnimText) loadingAnimText->SetActive(on);
  if (loadingAnimBar) loadingAnimBar->SetActive(on);
}

// ---- connecting -----------------------------------------------------------------

void Launcher::Connection(bool enable) {
  if (!enable) return;
  // A live connection has to end before a new one is made, so ReconnectRoutine drops it, waits,
  // and calls this method again, which then reaches ConnectNow.
  if (Net().isConnected()) {
    StartRoutine(ReconnectRoutine());
    return;
  }
  ConnectNow();
}

void Launcher::DropConnection() {
  // Counted before disconnect() is called, so a callback that arrives during that call already
  // finds the count raised. With neither a connection nor an attempt there is no callback to wait
  // for.
  if (Net().isConnected() || Net().isConnecting()) ++droppedConnections_;
  // The flags belong to the connection that goes; a create waits for the next one.
  isConnectedToMaster = false;
  isInLobby = false;
  Net().disconnect();
}

engine::Routine Launcher::ReconnectRoutine() {
  DropConnection();
  engine::LogMessage("Ожидание отключения...");
  while (Net().isConnected()) co_await engine::NextFrame();
  Connection(true);
}

void Launcher::ConnectNow() {
  net::Client& n = Net();
  std::string name = NetworkName();
  // Name, colour, version and token source are set before connectUsingSettings, so the connection
  // starts with them.
  n.setNickname(name);
  n.settings().nickname = name;
  n.setPlayerProps({{"NicknameColor", client().prefs().GetString("NicknameColor")}});
  engine::LogMessage("Подключение...");
  n.settings().gameVersion = client().app().version;
  // Tokens are short-lived: the hello of each connect and reconnect asks the
  // signed-in account for a fresh one. A phone without a backend keeps the
  // token its settings carry.
  n.setAuthTokenSource([&phone = client(), configured = n.settings().authToken]() -> engine::Task<std::string> {
    backend::Session* s = backend::Session::find(phone);
    if (!s || !s->auth().currentUser()) {
      engine::Promise<std::string> fixed;
      fixed.resolve(s ? std::string() : configured);
      return fixed.task();
    }
    return s->auth().idToken();
  });
  // An attempt already under way is left to finish; a second one is not started on top of it.
  if (!n.isConnecting() && !n.connectUsingSettings())
    engine::LogError("Ошибка подключения к серверу, переход в оффлайн-режим.");
  ShowConnecting(true);
}

void Launcher::onConnected() {
  engine::LogMessage("Подключено к Master Server");
  isConnectedToMaster = true;
  // Offline there is no lobby to join, so isInLobby stays as it was.
  if (!Net().offline()) Net().joinLobby();
}

void Launcher::onLobbyJoined() {
  engine::LogMessage("Подключено к лобби");
  isInLobby = true;
  ShowConnecting(false);
}

void Launcher::onRoomList(const std::vector<net::RoomEntry>& rooms) {
  if (!roomListContent) return;
  engine::Transform& content = roomListContent->transform();
  // The loop walks its own copy of the children, so it does not depend on when Destroy takes them
  // out of the container. The tiles are then built anew from the list received.
  std::vector<engine::Transform*> old = content.children();
  for (engine::Transform* child : old) scene().Destroy(&child->gameObject());
  for (const auto& entry : rooms) {
    engine::GameObject* tile = scene().Instantiate(roomListPrefab.name, &content);
    if (!tile) continue;
    RoomListItem* item = tile->GetComponent<RoomListItem>();
    if (!item) {
      engine::LogError("Launcher: the room tile '{0}' has no RoomListItem", roomListPrefab.name);
      continue;
    }
    item->LauncherInstance = this;
    item->SetUp(entry);
  }
}

void Launcher::onDisconnected(net::DisconnectCause cause) {
  // The late word of a connection replaced here: the attempt under way is not touched.
  if (droppedConnections_ > 0) {
    --droppedConnections_;
    // Returning here also keeps the loading screen and the flags, which by now may belong to the
    // new connection.
    return;
  }
  if (cause == net::DisconnectCause::AuthFailed) {
    engine::LogError("Launcher: the room service refused the sign-in of this account ({0})", net::causeName(cause));
    if (mainNotificationText) mainNotificationText->SetText(std::string(net::causeName(cause)));
  }
  // Lowers isCreatingRoom as well, so a create that was still waiting for the lobby gives up
  // unless it is asked for again.
  HideLoadingScreen();
  // Only the callbacks set these; cleared here, a create waits for the next connection.
  isConnectedToMaster = false;
  isInLobby = false;
  ShowConnecting(false);
}

// ---- rooms ------------------------------------------------------------------------

void Launcher::CreateRoom() {
  // Tested before isCreatingRoom, so the offline choice works even while an online create is
  // waiting.
  if (offlineMode && offlineMode->isOn()) {
    ActivateOfflineMode();
    return;
  }
  if (isCreatingRoom) return;
  // Raised before the routine starts, so a second press during the wait for the lobby does not
  // start a second create.
  isCreatingRoom = true;
  StartRoutine(CreateRoomRoutine());
}

engine::Routine Launcher::CreateRoomRoutine() {
  while (!(isConnectedToMaster && isInLobby)) {
    engine::LogMessage("Ожидание подключения к серверу...");
    co_await engine::Wait(0.5f);
  }
  // The wait can be long, and hiding the loading screen meanwhile lowers the flag. If it is still
  // down when the lobby is ready, the create is dropped.
  if (!isCreatingRoom) co_return;
  ShowLoadingScreen("Loading...");
  net::RoomOptions options;
  // The toggles, the map and the name are read after the wait, so what the menu shows at this
  // moment counts, not what it showed when the button was pressed.
  options.visible = toogleIsVisibleRoom ? toogleIsVisibleRoom->isOn() : true;
  options.open = toogleIsOpenRoom ? toogleIsOpenRoom->isOn() : true;
  options.maxPlayers = 10;
  options.props["scene"] = ChosenScene();
  // Lists "scene" among the lobby keys, while onRoomJoined reads the same property to choose the
  // level.
  options.lobbyKeys = {"scene"};
  options.playerTtl = playerTtl;
  // "UserId" needs no writing: the service sets it from the verified account.
  std::string name = input_Create ? input_Create->text() : "";
  if (name.empty()) name = NetworkName();
  Net().createRoom(name, options);
  StartLoadingBar();
}

void Launcher::JoinRoom() {
  std::string name = input_Join ? input_Join->text() : "";
  if (name.empty()) {
    engine::LogError("Ошибка: Имя комнаты не может быть пустым.");
    if (ErrorText) ErrorText->SetText("Please enter a room name!");
    return;
  }
  ShowLoadingScreen("Joining Room...");
  // Joins use this flag too: it means that a room operation is under way, and LoadingBarRoutine
  // waits for it to fall. It is raised before the request, so an answer cannot be overwritten by a
  // late true.
  isCreatingRoom = true;
  Net().joinRoom(name);
  StartLoadingBar();
}

void Launcher::OnJoinRoom(const net::RoomEntry& info) {
  if (info.name.empty()) {
    engine::LogError("Ошибка, комната с 0 именем");
    return;
  }
  ShowLoadingScreen("Joining Room...");
  isCreatingRoom = true;
  Net().joinRoom(info.name);
  StartLoadingBar();
}

void Launcher::JoinRandomRoom() {
  ShowLoadingScreen("Joining Random Room...");
  isCreatingRoom = true;
  Net().joinRandom();
  StartLoadingBar();
}

// Pads but never cuts: 42 gives "0042" and 12345 stays "12345". The buffer holds the longest
// 32-bit int with its sign.
std::string Launcher::FourDigitName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "%04d", n);
  return name;
}

// Shows no loading screen and leaves isCreatingRoom alone. The room gets no "scene" property, so
// onRoomJoined takes the default scene for it.
void Launcher::JoinOrCreateRoom() {
  net::RoomOptions options;  // visible, open, no player limit, no properties
  options.playerTtl = playerTtl;
  Net().joinOrCreate(FourDigitName(client().rng().Range(0, 9999)), options);
}

void Launcher::ConnectRandomOrCreateRoom() { Net().joinRandomOrCreate(); }

void Launcher::ActivateOfflineMode() {
  if (!Net().isConnected()) {
    CreateOfflineRoom();
    return;
  }
  ShowLoadingScreen("Loading...");
  // The offline room has to wait until the connection is gone, which takes some frames; without a
  // connection it is made at once above.
  StartRoutine(OfflineRoutine());
}

engine::Routine Launcher::OfflineRoutine() {
  DropConnection();
  engine::LogMessage("Ожидание отключения...");
  while (Net().isConnected()) co_await engine::NextFrame();
  CreateOfflineRoom();
}

void Launcher::CreateOfflineRoom() {
  // Switched before createRoom, so that the request is handled in offline mode.
  Net().setOffline(true);
  engine::LogMessage("Оффлайн-режим активирован");
  // The scene name serves as the room name. No "scene" property is written; onRoomJoined asks
  // ChosenScene again when offline.
  std::string name = ChosenScene();
  net::RoomOptions options;
  options.visible = toogleIsVisibleRoom ? toogleIsVisibleRoom->isOn() : true;
  options.open = toogleIsOpenRoom ? toogleIsOpenRoom->isOn() : true;
  options.maxPlayers = 10;
  Net().createRoom(name, options);
  engine::LogMessage("Комната в оффлайн-режиме создана: " + name);
}

void Launcher::onRoomJoined() {
  engine::LogMessage("Подключение к комнате успешно!");
  // Lets LoadingBarRoutine leave its wait and fill the bar.
  isCreatingRoom = false;
  net::Client& n = Net();
  const net::Room* room = n.room();
  if (!room) return;
  std::string level = kDefaultScene;
  if (const net::Value* s = net::Find(room->props, "scene"); s && s->isString()) level = s->asString();
  // The service's own word for who this is: the verified account, or "Guest_" + actor.
  const net::Value* mine = n.localPlayer().prop(net::kUserIdKey);
  // Without a user id the local player is compared under a name made from its actor number, such
  // as "Guest_3" for actor 3.
  std::string ownId = mine && mine->isString() ? mine->asString() : "Guest_" + std::to_string(n.localActor());
  for (const net::Player& p : room->players) {
    if (p.actor == n.localActor()) continue;
    const net::Value* other = p.prop(net::kUserIdKey);
    // A player without a string id is never taken for a duplicate. The check runs before
    // loadLevel, so a refused device does not enter the match scene.
    if (other && other->isString() && other->asString() == ownId) {
      RefuseDuplicateDevice();
      return;
    }
  }
  if (n.offline()) level = ChosenScene();
  n.loadLevel(level);
}

void Launcher::RefuseDuplicateDevice() {
  engine::LogError("Вы уже подключены с другого устройства!");
  if (playbtn) playbtn->SetIsOn(false);
  if (mainNotificationText) mainNotificationText->SetText("You are already connected on another device!!");
  // A plain disconnect, not DropConnection: its callback is not added to those to be passed over,
  // so onDisconnected can reset the menu's state.
  Net().disconnect();
  StartRoutine(ReloadMenuRoutine());
}

engine::Routine Launcher::ReloadMenuRoutine() {
  // Leaves the message readable for five seconds before the menu scene is loaded afresh.
  co_await engine::Wait(5.0f);
  scene().LoadScene(scene().name());
}

void Launcher::RoomOperationFailed(const std::string& logPrefix, const std::string& message) {
  // The text goes in as an argument, not as the format, so braces in a message of the service are
  // not read as placeholders.
  engine::LogError("{0}", logPrefix + message);
  if (ErrorText) ErrorText->SetText(message);
  HideLoadingScreen();
}

void Launcher::onCreateFailed(net::Err, const std::string& message) {
  RoomOperationFailed("Ошибка создания комнаты: ", message);
}

void Launcher::onJoinFailed(net::Err code, const std::string& message) {
  RoomOperationFailed("Ошибка подключения к комнате: ", message);
  // The service itself turns a second device of one account away at the door.
  if (code == net::Err::DuplicateUser) RefuseDuplicateDevice();
}

void Launcher::onRandomJoinFailed(net::Err, const std::string& message) {
  RoomOperationFailed("Ошибка подключения к случайной комнате: ", message);
}

// ---- screens -----------------------------------------------------------------------

void Launcher::ShowLoadingScreen(const std::string& message) {
  if (loadingScreen) loadingScreen->SetActive(true);
  if (loadingBar) loadingBar->SetValue(0);
  if (loadingText) loadingText->SetText(message);
}

void Launcher::HideLoadingScreen() {
  if (loadingScreen) loadingScreen->SetActive(false);
  isCreatingRoom = false;
  // Stopped in the same step as the flag falls, so the routine does not go on to show "Done!"
  // after a failure.
  StopRoutine(loadingBarRoutine_);
}

void Launcher::StartLoadingBar() {
  // Ends the bar of an earlier operation first, so two routines do not write to the same slider.
  StopRoutine(loadingBarRoutine_);
  loadingBarRoutine_ = StartRoutine(LoadingBarRoutine());
}

// Creeps to 0.9 at half a unit per second, about 1.8 s, then holds there until isCreatingRoom
// falls. The last tenth is thus shown only once the room is joined.
engine::Routine Launcher::LoadingBarRoutine() {
  float progress = 0;
  while (progress < 0.9f) {
    progress += 0.5f * scene().deltaTime();
    if (loadingBar) loadingBar->SetValue(progress);
    co_await engine::NextFrame();
  }
  while (isCreatingRoom) co_await engine::NextFrame();
  if (loadingBar) loadingBar->SetValue(1);
  if (loadingText) loadingText->SetText("Done!");
}

void Launcher::ChangeRoom() {
  if (nameScenes.empty()) return;
  // Steps through the scenes and wraps: with three scenes 0, 1, 2 is followed by 0. An index
  // beyond the end also returns to 0.
  numberCurrentScene = numberCurrentScene + 1 >= int(nameScenes.size()) ? 0 : numberCurrentScene + 1;
  if (!changeMapBtn) return;
  // The label is looked up on the button's first child; without a child or a Text there, the map
  // still changes but no caption is written.
  engine::Transform* first = changeMapBtn->transform().GetChild(0);
  if (engine::Text* label = first ? first->gameObject().GetComponent<engine::Text>() : nullptr)
    label->SetText("Map: " + nameScenes[size_t(numberCurrentScene)]);
}

}  // namespace rooms
