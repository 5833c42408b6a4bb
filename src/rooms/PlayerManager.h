#pragma once
// The match scene's one bootstrap component and HUD hub: fixes the network
// rates, spawns this client's own character at a random waypoint of district 0,
// hands it the match screen's controls, and answers the room callbacks.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/CarDataSO.h"
#include "gameplay/MatchHost.h"
#include "rooms/PlayerStatsHandler.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Joystick.h"
#include "platform/engine/Ui.h"
#include "world/NPCSpawner.h"
#include "world/WeaponSpawnManager.h"
#include "world/WaypointManager.h"

namespace gameplay {
class PlayerController;
class CameraController;
}  // namespace gameplay

namespace rooms {

class ButtonSettings;
class KillFeedManager;
class KillLeaderboardManager;

struct SpawnPointDistrict {
  std::vector<engine::Ref<engine::Transform>> spawnPoint;
  static void Fields(engine::FieldTable<SpawnPointDistrict>& t) { t.field("spawnPoint", &SpawnPointDistrict::spawnPoint); }
};

class PlayerManager : public gameplay::MatchHost {
 public:
  using GameMode = gameplay::GameMode;

  engine::TemplateRef playerPrefab;
  std::vector<engine::TemplateRef> carPrefab;
  data::CarDataSO* carData = nullptr;
  engine::Ref<engine::GameObject> car;  // run-time
  engine::Ref<gameplay::PlayerController> playerController;  // run-time
  GameMode currentMode = GameMode::DeathMatch;
  std::vector<SpawnPointDistrict> spawnPointPlayer, spawnPointCar;
  engine::Ref<world::WaypointManager> waypointManager, waypointCarManager;
  engine::Ref<world::NPCSpawner> npcSpawner;
  engine::Ref<world::WeaponSpawnManager> weaponSpawnManager;
  engine::Ref<gameplay::CameraController> cameraController;
  engine::Ref<KillFeedManager> killFeedManager;
  engine::Ref<KillLeaderboardManager> killLeaderboardManager;
  engine::Ref<engine::GameObject> offlineMode;
  engine::Ref<engine::Button> spawnCarButton;
  engine::Ref<engine::GameObject> disconnectPanel;
  engine::Ref<engine::Text> disconnectText;
  engine::Ref<engine::Slider> sizeLabelSlider;
  engine::Ref<ButtonSettings> buttonSettings;
  // HUD widgets the local character takes.
  engine::Ref<engine::Joystick> joystickCorpus, joystickLegs;
  engine::Ref<engine::Button> jumpButton, upButton, downButton, getCarButton, outCarButton;
  engine::Ref<engine::Image> WeaponImage, healthCanvasImage, vignetteImage;
  engine::Ref<engine::GameObject> charControllers, carControllers, shootControllers, outCarControllers;
  engine::Ref<engine::Text> ammoText;
  // The driving controls every car takes, and the steering scheme's two panels.
  engine::Ref<engine::Joystick> joystickLeft;
  engine::Ref<engine::Button> turnLeftBtn, turnRightBtn, gasBtn, backBtn, breakBtn;
  engine::Ref<engine::Toggle> sterringAssistTgl;
  engine::Ref<engine::GameObject> leftController;
  // The radio controls the occupied car's radio takes.
  engine::Ref<engine::Button> playRadio, stopRadio, nextRadio, prevRadio;
  engine::Ref<engine::Text> nameRadio, nameSongRadio;
  engine::Ref<engine::Image> nameSongLoadBar;
  engine::Ref<engine::GameObject> radioButton, radioPanel;
  engine::TemplateRef arrowPref;
  engine::Ref<engine::InputField> chatInputField;
  engine::Ref<engine::GameObject> contentChat;  // the chat log every ChatManager writes to

  static void Fields(engine::FieldTable<PlayerManager>& t);

  void Awake() override;
  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;

  // A uniformly random waypoint of a uniformly random group of district 0;
  // null (logged) when the graph has none.
  engine::Transform* SpawnTransform() override;
  void SpawnPlayer();
  // Steps after the creation of the local character: the hub's controls, the
  // label size and the camera. Also for an own character that comes back from
  // the room after a rejoin, which the scene start does not spawn again.
  void AdoptCharacter(gameplay::PlayerController& character) override;
  void SpawnCar();
  void CarControllerSettings(int numberSetting);
  void ControllerCarInit() {}

  void onDisconnected(net::DisconnectCause cause) override;
  // Back in the room after a reconnect: the disconnect panel has done its job.
  void onRoomJoined() override;
  void onPlayerLeft(const net::Player& p) override;
  void onRoomLeft() override;
  // The application quits: this player's objects leave the room with it.
  void OnApplicationQuit();

  // What the characters see of the match.
  gameplay::GameMode mode() const override { return currentMode; }
  bool HasCharacter() const override { return bool(playerController); }
  engine::Text* AmmoText() const override { return ammoText.get(); }
  world::WeaponSpawnManager* WeaponRegistry() const override { return weaponSpawnManager.get(); }
  world::WaypointManager* PedestrianGraph() const override { return waypointManager.get(); }
  void ReportKill(const gameplay::KillReport& row, bool leaderboardUpdate) override;
  void ReportDeath(gameplay::PlayerController& victim) override;
  void CreditKill(net::NetView& killerView, const std::string& weapon) override;
  const gameplay::KeptCharacter* KeptCharacterOf(int viewId) const override;
  void ForgetKeptCharacter() override;
  world::WaypointManager* RoadGraph() const override { return waypointCarManager.get(); }
  gameplay::DrivingControls CarControls() const override;
  gameplay::RadioControls CarRadioControls() const override;
  engine::GameObject* RadioButton() const override { return radioButton.get(); }
  engine::GameObject* RadioPanel() const override { return radioPanel.get(); }
  void RemoteCharacterStarted() override;

 private:
  engine::Routine SpawnWhenInRoom();
  void LeaveCleanUp();
  void KeepCharacter();
  int ownViewId_ = 0;  // the view of this client's own character
  std::optional<gameplay::KeptCharacter> kept_;
  PlayerStatsHandler::Tally keptStats_;
  // The own character as it was at the end of the last frame: a dropped link can
  // hand it to the scene's pool before the disconnect is reported.
  std::optional<gameplay::KeptCharacter> lastSeen_;
  PlayerStatsHandler::Tally lastSeenStats_;
};

}  // namespace rooms
