#pragma once
// The menu's connection component: connects under the player's network name,
// joins the default lobby, shows the room list, creates, joins and quick-joins
// rooms, makes offline rooms, refuses a second device of one account in a room
// and loads the match scene the room names.
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Ui.h"
#include "platform/net/CallbacksComponent.h"
#include "platform/net/Client.h"

namespace rooms {

class Launcher : public net::CallbacksComponent {
 public:
  engine::Ref<engine::InputField> input_Create, input_Join;
  engine::Ref<engine::Text> ErrorText, mainNotificationText;
  engine::Ref<engine::GameObject> loadingAnimText, loadingAnimBar;
  engine::Ref<engine::Toggle> playbtn, toogleIsVisibleRoom, toogleIsOpenRoom, offlineMode;
  std::vector<std::string> nameScenes;
  int numberCurrentScene = 0;
  engine::Ref<engine::Button> changeMapBtn;
  engine::Ref<engine::GameObject> roomListContent;
  engine::TemplateRef roomListPrefab;
  engine::Ref<engine::GameObject> loadingScreen;
  engine::Ref<engine::Slider> loadingBar;
  engine::Ref<engine::Text> loadingText;
  // Seconds a player of a room made here keeps its seat after losing the
  // connection, so the match screen's reconnect finds it again.
  double playerTtl = 60;
  // Run-time state.
  bool isConnectedToMaster = false;
  bool isInLobby = false;
  bool isCreatingRoom = false;

  static void Fields(engine::FieldTable<Launcher>& t);

  void Connection(bool enable);
  void ChangeRoom();
  void CreateRoom();
  void ActivateOfflineMode();
  void JoinRoom();
  void OnJoinRoom(const net::RoomEntry& info);
  void JoinRandomRoom();
  void JoinOrCreateRoom();
  void ConnectRandomOrCreateRoom();

  // "[" + prefix + "] " + nickname, or the nickname alone without a prefix.
  std::string NetworkName() const;
  const std::string& ChosenScene() const;
  // A quick room's name: the number in four digits, "0007".
  static std::string FourDigitName(int n);
  bool loadingBarRunning() const { return loadingBarRoutine_.running(); }

  void onConnected() override;
  void onLobbyJoined() override;
  void onRoomList(const std::vector<net::RoomEntry>& rooms) override;
  void onRoomJoined() override;
  void onCreateFailed(net::Err code, const std::string& message) override;
  void onJoinFailed(net::Err code, const std::string& message) override;
  void onRandomJoinFailed(net::Err code, const std::string& message) override;
  void onDisconnected(net::DisconnectCause cause) override;

 private:
  net::Client& Net() const;
  engine::Routine ReconnectRoutine();
  engine::Routine CreateRoomRoutine();
  engine::Routine OfflineRoutine();
  engine::Routine LoadingBarRoutine();
  engine::Routine ReloadMenuRoutine();
  void ConnectNow();
  // Drops the connection to make a new one: what the old one reports later is not news.
  void DropConnection();
  void CreateOfflineRoom();
  void ShowLoadingScreen(const std::string& message);
  void HideLoadingScreen();
  void StartLoadingBar();
  void ShowConnecting(bool on);
  void RoomOperationFailed(const std::string& logPrefix, const std::string& message);
  void RefuseDuplicateDevice();
  engine::RoutineHandle loadingBarRoutine_;
  int droppedConnections_ = 0;  // disconnect callbacks still due from connections replaced here
};

}  // namespace rooms
