/*
 * Brings the local player into the match and keeps its state across a dropped link. Awake fills in
 * missing scene references, Start spawns at once or waits for the room, and SpawnPlayer hands the
 * new character to AdoptCharacter, which records its view id and gives it the HUD widgets.
 * LateUpdate takes a snapshot under that id each frame; on a disconnect KeepCharacter stores the
 * live state or the last snapshot, and AdoptCharacter resumes the statistics if the same view id
 * returns. Kills, deaths and departures are passed on to the feed, the leaderboard, the statistics
 * and the scene.
 */
#include "rooms/PlayerManager.h"

#include "gameplay/ArrowIndicatorQuest.h"
#include "gameplay/cars/CarController.h"
#include "gameplay/player/CameraController.h"
#include "gameplay/player/DamageVignette.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "rooms/ChatManager.h"
#include "rooms/ButtonSettings.h"
#include "rooms/KillFeedManager.h"
#include "rooms/KillLeaderboardManager.h"
#include "rooms/PlayerStatsHandler.h"
#include "rooms/KillFeedEntry.h"

namespace rooms {

// The names are the keys of the field table, so renaming one breaks its link to stored data even
// if the member stays. car and playerController are left out because they are set at run time.
void PlayerManager::Fields(engine::FieldTable<PlayerManager>& t) {
  t.field("playerPrefab", &PlayerManager::playerPrefab)
      .field("carPrefab", &PlayerManager::carPrefab)
      .field("carData", &PlayerManager::carData)
      .field("currentMode", &PlayerManager::currentMode)
      .field("spawnPointPlayer", &PlayerManager::spawnPointPlayer)
      .field("spawnPointCar", &PlayerManager::spawnPointCar)
      .field("waypointManager", &PlayerManager::waypointManager)
      .field("waypointCarManager", &PlayerManager::waypointCarManager)
      .field("npcSpawner", &PlayerManager::npcSpawner)
      .field("weaponSpawnManager", &PlayerManager::weaponSpawnManager)
      .field("cameraController", &PlayerManager::cameraController)
      .field("killFeedManager", &PlayerManager::killFeedManager)
      .field("killLeaderboardManager", &PlayerManager::killLeaderboardManager)
      .field("offlineMode", &PlayerManager::offlineMode)
      .field("spawnCarButton", &PlayerManager::spawnCarButton)
      .field("disconnectPanel", &PlayerManager::disconnectPanel)
      .field("disconnectText", &PlayerManager::disconnectText)
      .field("sizeLabelSlider", &PlayerManager::sizeLabelSlider)
      .field("buttonSettings", &PlayerManager::buttonSettings)
      .field("joystickCorpus", &PlayerManager::joystickCorpus)
      .field("joystickLegs", &PlayerManager::joystickLegs)
      .field("jumpButton", &PlayerManager::jumpButton)
      .field("upButton", &PlayerManager::upButton)
      .field("downButton", &PlayerManager::downButton)
      .field("getCarButton", &PlayerManager::getCarButton)
      .field("outCarButton", &PlayerManager::outCarButton)
      .field("WeaponImage", &PlayerManager::WeaponImage)
      .field("healthCanvasImage", &PlayerManager::healthCanvasImage)
      .field("vignetteImage", &PlayerManager::vignetteImage)
      .field("charControllers", &PlayerManager::charControllers)
      .field("carControllers", &PlayerManager::carControllers)
      .field("shootControllers", &PlayerManager::shootControllers)
      .field("outCarControllers", &PlayerManager::outCarControllers)
      .field("ammoText", &PlayerManager::ammoText)
      .field("joystickLeft", &PlayerManager::joystickLeft)
      .field("turnLeftBtn", &PlayerManager::turnLeftBtn)
      .field("turnRightBtn", &PlayerManager::turnRightBtn)
      .field("gasBtn", &PlayerManager::gasBtn)
      .field("backBtn", &PlayerManager::backBtn)
      .field("breakBtn", &PlayerManager::breakBtn)
      .field("sterringAssistTgl", &PlayerManager::sterringAssistTgl)
      .field("leftController", &PlayerManager::leftController)
      .field("playRadio", &PlayerManager::playRadio)
      .field("radioButton", &PlayerManager::radioButton)
      .field("radioPanel", &PlayerManager::radioPanel)
      .field("stopRadio", &PlayerManager::stopRadio)
      .field("nextRadio", &PlayerManager::nextRadio)
      .field("prevRadio", &PlayerManager::prevRadio)
      .field("nameRadio", &PlayerManager::nameRadio)
      .field("nameSongRadio", &PlayerManager::nameSongRadio)
      .field("nameSongLoadBar", &PlayerManager::nameSongLoadBar)
      .field("arrowPref", &PlayerManager::arrowPref)
      .field("chatInputField", &PlayerManager::chatInputField)
      .field("contentChat", &PlayerManager::contentChat)
      .method("SpawnCar", &PlayerManager::SpawnCar)
      .method("CarControllerSettings", &PlayerManager::CarControllerSettings);
}

void PlayerManager::Awake() {
  // The city's graphs are generated without ids; find them by their names.
  if (!waypointManager)
    if (auto* go = scene().Find("WaypointsPedestrian")) waypointManager = go->GetComponent<world::WaypointManager>();
  if (!waypointCarManager)
    if (auto* go = scene().Find("WaypointsCars")) waypointCarManager = go->GetComponent<world::WaypointManager>();
  // As with the graphs above, only a reference that is still empty is searched for, so one set in
  // the scene wins.
  if (!killFeedManager) killFeedManager = scene().FindObjectOfType<KillFeedManager>();
  if (!killLeaderboardManager) killLeaderboardManager = scene().FindObjectOfType<KillLeaderboardManager>();
  if (!buttonSettings) buttonSettings = scene().FindObjectOfType<ButtonSettings>(true);
  if (!npcSpawner) npcSpawner = scene().FindObjectOfType<world::NPCSpawner>();
  if (!weaponSpawnManager) weaponSpawnManager = scene().FindObjectOfType<world::WeaponSpawnManager>();
  if (!cameraController) cameraController = scene().FindObjectOfType<gameplay::CameraController>(true);
}

void PlayerManager::Start() {
  auto& net = net::Client::For(client());
  net.setSendRate(5);
  net.setSerializationRate(5);
  client().app().targetFrameRate = 9999;
  if (net.offline() && offlineMode) offlineMode->SetActive(true);
  // A negative pickedCar means that no car is chosen. SpawnCar tests the same condition again
  // before it uses the index.
  if (spawnCarButton && (!carData || carData->pickedCar < 0)) spawnCarButton->gameObject().SetActive(false);
  if (net.inRoom()) SpawnPlayer();
  else StartRoutine(SpawnWhenInRoom());
}

engine::Routine PlayerManager::SpawnWhenInRoom() {
  // The scene may start before the room's join is confirmed: spawn once it is.
  auto* net = &net::Client::For(client());
  co_await engine::Until([net] { return net->inRoom(); });
  SpawnPlayer();
}

void PlayerManager::OnDestroy() {}

// The draw is even over groups, not over waypoints: with 4 groups, a waypoint in a group of 2 has
// a chance of 1 in 8, one in a group of 10 only 1 in 40. An empty group is not drawn again; the
// null result makes SpawnPlayer use this object's own position.
engine::Transform* PlayerManager::SpawnTransform() {
  world::WaypointDistrict* d = waypointManager ? waypointManager->District(0) : nullptr;
  if (!d || d->waypointGroups.empty()) {
    engine::LogError("PlayerManager: district 0 has no waypoint groups to spawn at");
    return nullptr;
  }
  auto& rng = client().rng();
  // Relies on Range leaving out its upper end: with 4 groups the index is 0 to 3. The emptiness
  // check above keeps the range from being 0 to 0.
  world::WaypointGroup* g = d->waypointGroups[size_t(rng.Range(0, int(d->waypointGroups.size())))].get();
  if (!g || g->waypoints.empty()) {
    engine::LogError("PlayerManager: an empty waypoint group in district 0");
    return nullptr;
  }
  world::Waypoint* w = g->waypoints[size_t(rng.Range(0, int(g->waypoints.size())))].get();
  if (!w) {
    engine::LogError("PlayerManager: a missing waypoint in district 0");
    return nullptr;
  }
  return &w->transform();
}

void PlayerManager::ReportKill(const gameplay::KillReport& row, bool leaderboardUpdate) {
  if (killFeedManager)
    killFeedManager->AddKillFeedEntry(row.killerName, row.killerColor, row.weaponSpriteName, row.victimName,
                                      row.victimColor);
  // Every client shows the row; the victim's owner alone counts it, and the others see the room's count change.
  if (leaderboardUpdate && row.sentHere && killLeaderboardManager)
    killLeaderboardManager->UpdateKillCount(row.killerName);
}

// A victim without a PlayerStatsHandler is passed over silently.
void PlayerManager::ReportDeath(gameplay::PlayerController& victim) {
  if (auto* stats = victim.GetComponent<PlayerStatsHandler>()) stats->AddDeath();
}

// Both calls go to the owner of the killer's view alone, so the kill is counted on the killer's
// own client and not once per client. The first carries no data, the second names the weapon.
void PlayerManager::CreditKill(net::NetView& killerView, const std::string& weapon) {
  killerView.rpcTo(&PlayerStatsHandler::AddKillRPC, killerView.owner());
  killerView.rpcTo(&PlayerStatsHandler::AddKillWithWeaponRPC, killerView.owner(), weapon);
}

void PlayerManager::SpawnPlayer() {
  engine::Transform* t = SpawnTransform();
  // Without a usable waypoint the character still appears, at this object's position and
  // unrotated.
  engine::Vec3 pos = t ? t->position() : transform().position();
  engine::Quat rot = t ? t->rotation() : engine::QuatIdentity();
  auto& net = net::Client::For(client());
  engine::GameObject* go = net.instantiate(playerPrefab.name, pos, rot, 0);
  if (!go) {
    engine::LogError("PlayerManager: the character '{0}' could not be created", playerPrefab.name);
    return;
  }
  auto* pc = go->GetComponent<gameplay::PlayerController>();
  if (!pc) {
    engine::LogError("PlayerManager: '{0}' has no PlayerController", playerPrefab.name);
    return;
  }
  AdoptCharacter(*pc);
}

// Also runs for a character that returns after a rejoin, so every step here has to work on an
// object this class did not just create.
void PlayerManager::AdoptCharacter(gameplay::PlayerController& character) {
  gameplay::PlayerController* pc = &character;
  engine::GameObject* go = &pc->gameObject();
  playerController = pc;
  // Zero stands for "no network view"; LateUpdate and KeepCharacter then do nothing, and no state
  // is kept for a rejoin.
  ownViewId_ = pc->view() ? pc->view()->id() : 0;
  // Back after a dropped link: its match statistics so far come back with it.
  if (kept_ && kept_->viewId == ownViewId_)
    if (auto* stats = go->GetComponent<PlayerStatsHandler>()) stats->Resume(keptStats_);
  // The slider value scales width and height alike: 0.5 gives (0.5, 0.5, 0).
  if (pc->labelTrans && sizeLabelSlider) {
    float v = sizeLabelSlider->value();
    pc->labelTrans->SetLocalScale({v, v, 0.0f});
  }
  // From here on the character's widget references are those of the match screen. A widget missing
  // here is handed on as an empty reference.
  pc->playerManager = this;
  pc->joystickCorpus = joystickCorpus;
  pc->joystickLegs = joystickLegs;
  pc->jumpButton = jumpButton;
  pc->upButton = upButton;
  pc->downButton = downButton;
  pc->WeaponImage = WeaponImage;
  pc->GetCarButton = getCarButton;
  pc->OutCarButton = outCarButton;
  pc->charControllers = charControllers;
  pc->carControllers = carControllers;
  pc->shootControllers = shootControllers;
  pc->outCarControllers = outCarControllers;
  pc->cameraController = cameraController;
  pc->healthImageCanvas = healthCanvasImage;
  pc->npcSpawner = npcSpawner;
  if (auto* dv = go->GetComponentInChildren<gameplay::DamageVignette>(true)) dv->vignetteImage = vignetteImage;
  if (auto* chat = go->GetComponent<ChatManager>()) chat->chatInputField = chatInputField;
  if (cameraController) {
    cameraController->gameObject().SetActive(true);
    cameraController->target = &go->transform();
  }
}

// The car appears at the first valid spawn point and faces a randomly chosen next waypoint. Each
// missing piece, from the spawner to the chosen car, ends the call without a log line.
void PlayerManager::SpawnCar() {
  if (!npcSpawner || npcSpawner->validCarSpawnPoints.empty()) return;
  world::Waypoint* s = npcSpawner->validCarSpawnPoints[0].get();
  if (!s || s->nextWaypoints.empty()) return;
  world::Waypoint* n = s->nextWaypoints[size_t(client().rng().Range(0, int(s->nextWaypoints.size())))].get();
  if (!n) return;
  engine::Vec3 d = n->position() - s->position();
  // Two waypoints at the same spot would mean dividing by zero; the zero vector used instead gives
  // an angle of 0.
  d = engine::Magnitude(d) > 0.00001f ? d / engine::Magnitude(d) : engine::Vec3(0.0f);
  // The angle is measured in the ground plane from the x axis towards z. A road along +z gives 90,
  // which becomes a turn of 0 below; a road along +x gives 0 and becomes -90.
  float a = std::atan2(d.z, d.x) * engine::kRad2Deg;
  // An own car that is destroyed or inactive does not count, so a new one can then be created.
  if (car && car->activeInHierarchy()) return;  // one own car at a time
  // pickedCar is an index into carPrefab, so data that names more cars than the scene lists is
  // turned away here.
  if (!carData || carData->pickedCar < 0 || carData->pickedCar >= int(carPrefab.size())) return;
  car = net::Client::For(client()).instantiate(carPrefab[size_t(carData->pickedCar)].name, s->position(),
                                               engine::Euler(90.0f, 0.0f, a - 90.0f), 0);
  auto* cc = car ? car->GetComponent<gameplay::CarController>() : nullptr;
  if (!cc) return;
  if (!cc->arr) {
    // The arrow under the local character that points at its own car.
    engine::Transform* parent = playerController ? &playerController->transform() : nullptr;
    // The arrow comes from the template if one is named and can be created; otherwise a bare
    // object is made and gets the component below.
    engine::GameObject* go = arrowPref.name.empty() ? nullptr : scene().Instantiate(arrowPref.name, parent);
    if (!go) {
      go = scene().CreateGameObject("ArrowIndicatorQuest");
      if (parent) go->transform().SetParent(parent, false);
    }
    auto* arrow = go->GetComponent<gameplay::ArrowIndicatorQuest>();
    if (!arrow) arrow = &go->AddComponent<gameplay::ArrowIndicatorQuest>();
    arrow->target = &car->transform();
    arrow->iconNumber = 2;
    cc->_isPlayerOwner = true;
    cc->arr = go;
  }
  // Sent to all clients and buffered, so that players who join later receive the reset too.
  if (cc->view()) cc->view()->rpc(&gameplay::CarController::ResetCar, net::Target::AllBuffered);
  // Takes the car out of waypoint traffic; both flags are plain assignments on this client's copy,
  // unlike the call above.
  cc->isFollowingWaypoints = false;
  cc->npcControlled = false;
}

// 1 shows the joystick and hides the other panel, 0 does the reverse; any other number changes
// nothing.
void PlayerManager::CarControllerSettings(int numberSetting) {
  if (numberSetting != 0 && numberSetting != 1) return;
  if (joystickLeft) joystickLeft->gameObject().SetActive(numberSetting == 1);
  if (leftController) leftController->SetActive(numberSetting == 0);
}

// The values are matched to DrivingControls by position. Neighbouring buttons share one type, so
// swapping two would compile and exchange their functions.
gameplay::DrivingControls PlayerManager::CarControls() const {
  return {joystickLeft, turnLeftBtn, turnRightBtn, gasBtn, backBtn, breakBtn, sterringAssistTgl};
}

// Matched by position as well: the order here has to follow the members of RadioControls.
gameplay::RadioControls PlayerManager::CarRadioControls() const {
  return {playRadio, stopRadio, nextRadio, prevRadio, nameRadio, nameSongRadio, nameSongLoadBar};
}

void PlayerManager::LateUpdate() {
  gameplay::PlayerController* pc = playerController.get();
  // With the character gone the previous snapshot stays untouched, which is what KeepCharacter
  // falls back on.
  if (!pc || ownViewId_ == 0) return;
  lastSeen_ = pc->Keep(ownViewId_);
  // Reset first, so that a character without statistics does not inherit the tally of an earlier
  // snapshot.
  lastSeenStats_ = {};
  if (auto* stats = pc->GetComponent<PlayerStatsHandler>()) lastSeenStats_ = stats->Keep();
}

void PlayerManager::KeepCharacter() {
  // The link is gone and the character with it; the seat may come back, and
  // the character is kept for that.
  if (ownViewId_ == 0) return;
  // The live character is preferred because it is newer than the snapshot. The snapshot is used
  // only if its view id matches; if neither fits, what was kept before stays.
  if (gameplay::PlayerController* pc = playerController.get()) {
    kept_ = pc->Keep(ownViewId_);
    keptStats_ = {};
    if (auto* stats = pc->GetComponent<PlayerStatsHandler>()) keptStats_ = stats->Keep();
  } else if (lastSeen_ && lastSeen_->viewId == ownViewId_) {
    kept_ = lastSeen_;
    keptStats_ = lastSeenStats_;
  }
}

// Hands out a pointer into kept_, which is valid only until ForgetKeptCharacter or the next
// KeepCharacter. View id 0 never matches.
const gameplay::KeptCharacter* PlayerManager::KeptCharacterOf(int viewId) const {
  return kept_ && viewId != 0 && kept_->viewId == viewId ? &*kept_ : nullptr;
}

// keptStats_ may stay behind, since AdoptCharacter reads it only while kept_ is set.
void PlayerManager::ForgetKeptCharacter() { kept_.reset(); }

void PlayerManager::RemoteCharacterStarted() {
  // Applies the current label size once more, as the new character was not there when the size was
  // last set.
  if (buttonSettings) buttonSettings->SliderSizeLabels(buttonSettings->sizeLabels);
}

void PlayerManager::onDisconnected(net::DisconnectCause cause) {
  // Comes before the reconnect attempt, so the state is already stored when the character returns.
  KeepCharacter();
  std::string name(net::causeName(cause));
  if (disconnectPanel) {
    disconnectPanel->SetActive(true);
    if (disconnectText) disconnectText->SetText(name);
  }
  engine::LogWarning("Disconnected: {0}", name);
  auto& net = net::Client::For(client());
  // Only these two causes lead to a rejoin; after any other the panel stays up and no attempt is
  // made here.
  if (cause == net::DisconnectCause::ClientTimeout || cause == net::DisconnectCause::ExceptionOnConnect) {
    engine::LogMessage("Attempting to reconnect and rejoin the room...");
    net.reconnectAndRejoin();
  } else {
    engine::LogMessage("Disconnected due to other reasons. Please check the network connection.");
  }
  // Only the master of a room may clear it; anyone else would just be refused with an error.
  if (net.isMaster()) net.destroyAllInRoom();
}

void PlayerManager::onRoomJoined() {
  if (disconnectPanel && disconnectPanel->activeSelf()) disconnectPanel->SetActive(false);
}

void PlayerManager::onPlayerLeft(const net::Player& p) {
  // Collected first and destroyed in a second loop, so the scene's object list is not changed
  // while it is being walked.
  std::vector<engine::GameObject*> gone;
  for (auto& go : scene().objects()) {
    if (!go || go->destroyPending() || !go->activeInHierarchy()) continue;
    auto* v = go->GetComponent<net::NetView>();
    // Objects with view id 0 are skipped, whoever their owner is.
    if (v && v->owner() == p.actor && v->id() != 0) gone.push_back(go.get());
  }
  for (auto* go : gone) {
    engine::LogMessage("Удален объект {0}, созданный игроком {1}", go->name(), p.nickname);
    // Has to precede the destruction, so that riders do not go down with the object they are
    // attached to.
    net::Client::DetachRiders(*go);
    scene().Destroy(go);
  }
}

void PlayerManager::onRoomLeft() { LeaveCleanUp(); }

void PlayerManager::OnApplicationQuit() { LeaveCleanUp(); }

// Reached both on leaving the room and on quitting. The objects are removed before the disconnect,
// because the room can only be told while the link is up; outside a room that step is skipped.
void PlayerManager::LeaveCleanUp() {
  auto& net = net::Client::For(client());
  // Only what this player owns goes, as when it leaves: clearing the whole room
  // (the master could) would take every other phone's character for good.
  if (net.inRoom()) net.destroyPlayerObjects(net.localActor());
  net.disconnect();
}

}  // namespace rooms
