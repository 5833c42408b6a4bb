#pragma once
// The networked player character. The owner's copy reads input, moves, fights,
// applies damage to itself and publishes its state; every other copy mirrors it
// through the transform sync, the state stream below, remote calls and the
// owner's "Health" property.
#include <optional>
#include <string>
#include <vector>

#include "data/PlayerData.h"
#include "gameplay/MatchHost.h"
#include "data/WeaponDataSO.h"
#include "platform/engine/Animator.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Joystick.h"
#include "platform/engine/Math.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Texture2D.h"
#include "platform/engine/Ui.h"
#include "platform/net/CallbacksComponent.h"
#include "platform/net/RpcArgs.h"
#include "platform/net/StreamObserver.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/LayerMask.h"
#include "platform/physics/RaycastHit.h"
#include "platform/physics/Rigidbody.h"
#include "world/PlayerBoxes.h"

namespace net {
class NetView;
}
namespace world {
class NPCSpawner;
class TakeWeapon;
}
namespace gameplay {

class CameraController;
class CarController;
class DamageVignette;
class MatchHost;
class NPCController;

class PlayerController : public net::CallbacksComponent, public net::IStreamObserver, public world::PlayerBoxes {
 public:
  engine::Vec3 BoxCentre() const override { return camPos; }
  engine::Vec3 GreenBox() const override { return greenBoxSize; }
  enum class ExitPosition { Left = 0, Right = 1, Center = 2 };
  static constexpr int kWeaponCategories = 5;

  // ---- structure ------------------------------------------------------------------
  std::vector<engine::Ref<engine::GameObject>> head;  // two head sprites
  engine::Ref<engine::GameObject> corpus, legs, body;
  engine::Ref<physics::Rigidbody> rb;
  float speed = 5;
  float hLegs = 0, vLegs = 0, hCorpus = 0, vCorpus = 0;
  engine::Ref<engine::Joystick> joystickCorpus, joystickLegs;
  bool _isGrounded = true;
  engine::Ref<engine::Button> jumpButton;
  float groundCheckDistance = 0.125f;
  float distanceToGround = 0;
  float jumpHeight = 1, jumpTime = 1;
  std::vector<engine::Ref<engine::Transform>> rayTransform;  // two ledge ray origins
  physics::LayerMask grabLayer;
  engine::Ref<engine::Transform> finishGrab;
  bool _isGrabbing = false, _isFallExplosion = false, _standUpAnim = false;
  float forceExplosion = 1;
  float timerFall = 1;
  bool _isEjection = false, _inCar = false, _isLanding = false;
  data::WeaponDataSO* WeaponDataSO = nullptr;
  engine::Ref<engine::GameObject> gunsParent;
  std::vector<engine::Ref<engine::SpriteRenderer>> WeaponsSR;
  engine::Ref<engine::Button> upButton, downButton;
  engine::Ref<engine::Image> WeaponImage;
  int selectedWeapon = 0;
  std::vector<engine::SpritePtr> currentWeapon;
  engine::TemplateRef bloodPref;
  engine::TemplateRef sprayPref;  // the water splash
  engine::Ref<physics::CapsuleCollider> _capsuleCollider;
  engine::Ref<engine::Animator> animCorpus, animLegs, animBody;
  bool _isGetCarPressed = false, _isOutCarPressed = false;
  data::PlayerData* playerData = nullptr;
  engine::Ref<engine::Button> GetCarButton, OutCarButton;
  engine::Ref<engine::GameObject> charControllers, carControllers, shootControllers, outCarControllers;
  engine::Ref<engine::GameObject> canvas;
  engine::Ref<engine::Image> healthImageCanvas;
  engine::Ref<CameraController> cameraController;
  std::optional<int> lastHitPlayerID;
  engine::Ref<engine::Text> nicknameText;
  engine::Ref<engine::Transform> labelTrans;
  engine::Ref<engine::Image> label;
  engine::Ref<engine::Text> textLabel;
  std::string colorString;
  engine::Ref<world::NPCSpawner> npcSpawner;
  engine::Vec3 greenBoxSize{0.0f};
  engine::Vec3 camPos{0.0f};
  engine::Ref<engine::AudioSource> shootSoundAS;
  engine::AudioMixer* audioMixer = nullptr;  // the output mixer of shootSoundAS
  std::string idAccount;
  engine::TexturePtr graffitiTexture;
  engine::TemplateRef prefabGraffiti;
  std::vector<engine::Ref<engine::GameObject>> graffitiList;  // this client's decals of this character, oldest first
  int maxGraffitiCount = 10;
  bool isCooldown = false;
  static constexpr float kGraffitiCooldown = 10;
  physics::RaycastHit rayCastHitGround;
  engine::RoutineHandle fadeOutRoutine;
  engine::Ref<engine::CanvasGroup> canvasGroup;
  bool isFading = false;
  engine::RoutineHandle weaponShootCoroutine;
  engine::Ref<engine::Transform> pointShot, pointMeeleAnim;
  physics::LayerMask layerDamage;
  engine::TemplateRef bulletTrail;
  float bulletTrailTime = 0.1f;  // seconds a trail takes to reach its end
  engine::TemplateRef rocketPrefab;  // the networked rocket a launcher fires
  float health = 100, maxHealth = 100;
  bool _isDead = false;
  float respawnTime = 3;
  engine::Ref<MatchHost> playerManager;  // the match this character plays in
  engine::Ref<engine::Image> backgroundImage, foregroundImage;
  float delayBeforeSmoothDecrease = 0.5f;
  float currentForegroundFill = 0;
  float smoothSpeed = 0.5f;
  engine::Ref<DamageVignette> damageVignette;
  engine::RoutineHandle smoothDecreaseForeground;
  bool _isdieAndRespawn = false;
  // ---- cars ----
  engine::Ref<CarController> currentCarController;  // the car being boarded or ridden
  float eulerCar = 0;                                // yaw of the occupied car, degrees
  physics::LayerMask layerMaskRaycastDoor;           // what blocks a car door
  std::vector<engine::Ref<NPCController>> npcFollowControllers;

  static void Fields(engine::FieldTable<PlayerController>& t);

  // ---- read-only views of the hub ----------------------------------------------------
  engine::Text* ammoText() const;
  // The match screen's radio button and panel on the owner's copy; null on a remote copy.
  engine::GameObject* radioButton() const;
  engine::GameObject* radioPanel() const;
  std::vector<bool>& CanShoot();
  std::vector<engine::RoutineHandle>& CanShotEnableCorutine();

  // ---- start-up and replication -------------------------------------------------------
  void Awake() override;
  void Start() override;
  // A copy the scene's pool hands out again is a new character to the game: it starts afresh.
  void OnEnable() override;
  void Update() override;
  void FixedUpdate() override;
  void LateUpdate() override;
  void OnDestroy() override;
  void OnStreamWrite(net::StreamWriter& out, const net::MessageInfo& info) override;
  void OnStreamRead(net::StreamReader& in, const net::MessageInfo& info) override;
  void onPlayerPropsChanged(const net::Player& p, const net::Props& changed) override;

  bool isOwner() const;
  net::NetView* view() const;

  void InitGraffiti(std::string id, int graffitiIndex);
  // The own painted picture, fetched from the account's storage.
  engine::Routine LoadOwnGraffiti(std::string id);
  bool loadingGraffiti() const { return graffitiLoad_.running() || pendingGraffiti_.has_value(); }
  void WeaponInit_RPC(std::vector<int> WeaponPickedIndices);
  void SkinInit_RPC(std::vector<int> WeaponPickedIndices, int WeaponSkinPickedIndices, int i);
  void InitDeathMatchWeapon();
  // This (own) character's state for its return after a dropped link, and taking it up again.
  KeptCharacter Keep(int viewId) const;
  void Resume(const KeptCharacter& kept);
  void InitColorChar_RPC(net::Rest<std::string> color);
  void InitNickName_RPC(std::string name, std::string color);
  void InitHead_Rpc(int headIndex);

  // ---- movement and poses ---------------------------------------------------------------
  void ReadInput();
  void Jump();
  void FallForward(float forceEjection);
  void FallBack(engine::Vec3 other, float force);
  void ResetAnim();
  void StandUpFace();
  void FinishGrab();
  void ActiveBodyPart(bool _bodyActive);
  void RotateLookAt(engine::Vec3 at);
  void Grab();
  void CheckGround();
  void FallExplosion();
  void Ejection();
  void Move();
  void RotateLegs();
  void RotateCorpus();
  void RotateBody();
  bool jumping() const { return jumpRoutine_.running(); }

  // ---- weapons ------------------------------------------------------------------------------
  void WeaponPick(int number);
  void StartShootCoroutine();
  engine::Routine WeaponShoot(std::string weaponName);
  engine::Routine CanShootEnable(int indexCategory, float timeBtwShot);
  void StopWeaponShootCoroutine();
  // weaponName: the identifier of the weapon the hit was made with, sent with the damage.
  void HitPoint(const physics::RaycastHit& hit, float damage, bool _pushWithDistance, float pushMultiplier,
                const std::string& weaponName);
  void TakeWeapon(const std::string& weaponName, world::TakeWeapon* weaponObj);
  void RemoveWeapon();
  void CheckAimAtPlayer();
  void BloodEffect(engine::Vec3 hit, float damage);
  void TakeWeapon_RPC(int weaponCategory, int weaponWeapon, int weaponSkin);
  void RemoveWeapon_RPC() {}
  void RPC_PlayOneShotSound(std::string weaponName, bool _isHitSound);
  void RPC_PlayOneShotSoundDestroy(std::string weaponName);
  void RPC_PlayAtPointSound(std::string weaponName, engine::Vec3 hitTrans);
  void RPC_BloodEffect(engine::Vec3 hitPosition, float damage);
  void SpawnTrail(engine::Vec3 hitPoint);
  // Launches one rocket from spawnPosition towards targetPoint (shooter's phone).
  void SpawnRocket(engine::Vec3 spawnPosition, engine::Vec3 targetPoint, float rocketSpeed, float damage);
  // The selected weapon identifier: the name of the HUD weapon picture's sprite.
  std::string SelectedWeaponName() const;

  // ---- triggers (owner's copy) --------------------------------------------------------------
  void OnTriggerEnter(physics::Collider& other) override;
  void OnTriggerStay(physics::Collider& other) override;
  void OnTriggerExit(physics::Collider& other) override;
  // The water splash, on every copy (sent by the owner).
  void InstSpray();
  // A boss object's name read as its gang index 0..2; -1 when it names none.
  static int BossGang(const std::string& bossName);
  void OpenBossQuests(const std::string& bossName);
  // Quest and tutorial hooks; they do nothing while the match has no quest or tutorial manager.
  void OnCompleteQuest(const std::string& nameQuest);
  void OnCompleteTQuest(int questNumber);
  // Standing on a weapon pickup: take it, or offer the swap, and take its ammunition.
  void PickUpWeapon(world::TakeWeapon& pickup);

  // ---- graffiti --------------------------------------------------------------------------------
  // The HUD button (owner's copy): sprays here and on the other phones, then waits out the cooldown.
  void InstantiateGraffitiWithCooldown(engine::Image* cooldownImage);
  engine::Routine CooldownCoroutine(engine::Ref<engine::Image> cooldownImage);
  // A local decal of this character's picture below it (every copy).
  void InstantiateGraffiti();

  // ---- damage, death and respawn ------------------------------------------------------------------
  // A missing weapon name (null from the sender) reads as empty.
  void RPC_TakeDamage(engine::Vec3 hit, float damage, std::optional<int> id, bool _push, float pushMultiplier,
                      std::optional<std::string> nameWeaponKiller, const net::MessageInfo& info);
  void TakeDamage(engine::Vec3 hit, float damage, std::optional<int> id, bool _push, float pushMultiplier,
                  const std::string& nameWeaponKiller);
  void RPC_DieAndRespawnCoroutine(std::string nameWeaponKiller);
  void RPC_KillFeedCreate(std::string killerName, std::string killerColor, std::string weaponSpriteName,
                          std::string victimName, std::string victimColor, bool _leaderboardUpdate);
  void UpdateHealthBar(float localHealth);
  engine::Routine SmoothDecreaseForeground();
  void StartFadeOutAndDisable();
  engine::Routine FadeOut();
  void SetHealthProperty();
  void SetInitialHealthProperty();
  engine::Routine SmoothMoveToGround();
  engine::Routine DieAndRespawn(std::string nameWeaponKiller);
  // A knock-back's force, bounded whatever the damage call said.
  static float KnockBackForce(float force);
  // The client's respawns so far (for the match log and tests).
  int respawnCount() const { return respawnCount_; }

  // ---- cars (PlayerControllerCar.cpp) -------------------------------------------------------------
  // Standing at a car's door (owner's copy, each physics step): the get-in button, and boarding.
  void StayAtDoor(physics::Collider& other);
  // Once a frame on the owner's copy: enter (F) at a door the last physics step found it at.
  void BoardOnKey();
  void onPlayerLeft(const net::Player& p) override;
  void AddNPC(NPCController* npc);
  void RemoveNPC(NPCController* npc);
  void NowInCar(bool active);
  void SetParent(int carViewID, std::string targetParent);
  void ChangeMaterialCharDoor(int carViewID, int door);
  void RPC_ActiveCanvas(bool) {}
  void ActiveInCar();
  engine::Routine WaitGetInCar(engine::Ref<engine::GameObject> door, bool left);
  void RotateCorpusInCar();
  void GetOutCar();
  engine::Routine WaitGetOutCar(ExitPosition exitPosition);
  void WaitGetOutCarFall(ExitPosition exitPosition, CarController* carController);
  engine::Routine GetOutCarFallWait();
  // Whether the way from the car to its exit point `index` is blocked (a missing point counts as blocked).
  bool DoorBlocked(const CarController& car, int index) const;
  // Seated as driver or passenger of a car (parented to one of its seats).
  bool Seated() const;
  bool leaning() const { return leaning_; }
  // Death while in a car: out by the passenger's or the driver's side, falling.
  void DieInCar();

 private:
  // The match, also before Start has looked it up (a kill-feed row may come first).
  MatchHost* Host() const;
  // The kept state of this character when it is ours, back after a dropped link.
  const KeptCharacter* Returning() const;
  void BindWeaponButtons();
  // A point-filtered copy of src becomes the graffiti picture; null leaves it as it is.
  void SetGraffitiTexture(const engine::TexturePtr& src);
  void RegisterRpcs();
  void RegisterCarRpcs();
  // Once per frame on the owner's copy while in a car.
  void RidingStep();
  // Back on foot beside the car without a seat (no seat left, or the car went during boarding).
  void AbortBoarding(bool carGone);
  void HideCarControls();
  void Board(engine::GameObject& door, bool left);
  void BindOwnerControls();
  void RotatePart(engine::GameObject* part, float angleDeg);
  void SetAnim(engine::Animator* a, int value);
  int AnimOf(engine::Animator* a) const;
  int MeleeIndex() const;
  void SetAmmoText(const std::string& text, const engine::Color* color = nullptr);
  void SetHandSprite(int category, const engine::SpritePtr& sprite);
  engine::Routine JumpRoutine();
  engine::Routine TrailRoutine(engine::Vec3 hitPoint);

  std::vector<bool> canShoot_;
  std::vector<engine::RoutineHandle> canShotEnable_;
  engine::RoutineHandle jumpRoutine_, sinkRoutine_, dieRoutine_, graffitiCooldown_, graffitiLoad_;
  std::optional<std::string> pendingGraffiti_;
  uint32_t startedGeneration_ = 0;  // the account whose picture to fetch once started
  net::NetView* view_ = nullptr;
  int respawnCount_ = 0;
  bool started_ = false;
  bool resumed_ = false;  // took up its kept state after a rejoin
  engine::RoutineHandle carRoutine_;  // boarding or walking out
  engine::Ref<engine::GameObject> boardingDoor_;  // the door trigger of the boarding
  bool leaning_ = false;
  engine::Ref<engine::GameObject> doorInReach_;  // the door trigger of the last physics step
  float doorSeenAt_ = 0;
};

}  // namespace gameplay
