#pragma once
// The networked pedestrian. The owner's copy walks the pedestrian graph on the
// navigation mesh and runs the state machine; every other copy mirrors it
// through the position sync, the seven visibility flags of its state stream
// and remote calls. Every copy lowers its health on a hit; the owner alone
// decides falls and death.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/WeaponDataSO.h"
#include "platform/engine/Animator.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Ui.h"
#include "platform/net/StreamObserver.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/LayerMask.h"
#include "platform/physics/Rigidbody.h"
#include "world/Pedestrian.h"

namespace nav {
class NavMeshAgent;
}
namespace net {
class NetView;
}
namespace physics {
struct RaycastHit;
}
namespace world {
class NPCManager;
class NPCSpawner;
class Waypoint;
class WaypointManager;
}  // namespace world

namespace gameplay {

class CarController;
class PhrasesSO;
class PlayerController;

class NPCController : public world::Pedestrian, public net::IStreamObserver {
 public:
  enum class NPCState : int32_t {
    Wandering = 0,
    Fleeing = 1,
    Chasing = 2,
    Falling = 3,
    GettingUp = 4,
    Jump = 5,
    Follow = 6,
    FollowToDoor = 7,
    InCar = 8,
    OutCar = 9,
    FallForward = 10,
  };
  enum class ExitPosition : int32_t { Left = 0, Right = 1, Center = 2 };

  // ---- structure and moving --------------------------------------------------------
  // Handles to the pedestrian's own parts are PartRefs: they outlive a trip through the pool.
  engine::PartRef<nav::NavMeshAgent> agent;
  float speedRotation = 10;
  engine::Ref<world::WaypointManager> waypointManager;
  engine::Ref<world::Waypoint> currentWaypoint;
  engine::Ref<world::NPCManager> npcManager;
  engine::Ref<world::NPCSpawner> spawner;
  bool movingToNext = true;
  NPCState currentState = NPCState::Wandering;
  NPCState nextState = NPCState::Wandering;
  engine::PartRef<physics::Rigidbody> rb;
  std::vector<engine::PartRef<engine::GameObject>> head;  // two head sprites
  engine::PartRef<engine::GameObject> corpus, legs, body;
  engine::PartRef<physics::CapsuleCollider> _capsuleCollider;
  engine::PartRef<engine::Animator> animCorpus, animLegs, animBody;
  std::vector<engine::Ref<PlayerController>> cachedPlayers;
  bool hasStarted = false;
  engine::Ref<engine::GameObject> target;
  float timeSinceLastUpdate = 0;
  static constexpr float updateInterval = 0.5f;
  bool _isEjection = false, _isFallExplosion = false, _standUpAnim = false;
  float timerFall = 1;
  bool _isGrounded = true;
  float groundCheckDistance = 0.125f;
  float distanceToGround = 0;
  int carTouchCount = 0;
  float carTouchTimer = 0;
  float carTouchTimeLimit = 10;
  int carTouchJumpThreshold = 5;
  float jumpHeight = 1, jumpTime = 1;

  // ---- combat, gangs and speech -------------------------------------------------------
  float health = 100, maxHealth = 100;
  bool _isDead = false;
  engine::Ref<net::NetView> targetView;
  bool _isShoot = false;
  float distanceToTarget = 0;
  bool canShoot = true;
  int pickedWeapon = 0;
  std::vector<engine::SpritePtr> currentWeapon;  // from index 1 on: weapon identifiers to pick from
  std::string currentWeaponName;
  engine::PartRef<engine::GameObject> gunGroup;
  engine::PartRef<engine::SpriteRenderer> spriteRendererWeapon;
  data::WeaponDataSO* WeaponDataSO = nullptr;
  engine::PartRef<engine::Transform> pointShot;
  physics::LayerMask layerDamage, layerMaskCanSeeTarget;
  engine::PartRef<engine::AudioSource> shootSoundAS;
  engine::TemplateRef bulletTrail, bloodPref, sprayPref;
  float bulletTrailTime = 0.1f;  // seconds a trail takes to reach its end
  float forceExplosion = 1;
  int chanceToBeBandit = 0;
  std::vector<engine::SpritePtr> banditHeadSprites;  // by district; 0 is the ordinary head
  bool isBandit = false;
  std::optional<int> currentDistrict;
  engine::PartRef<engine::Image> greengroundImage, whitegroundImage;
  engine::PartRef<engine::CanvasGroup> canvasGroup;
  float delayBeforeSmoothDecrease = 0.5f, smoothSpeed = 0.5f;
  float currentForegroundFill = 0;
  bool isFading = false;
  engine::RoutineHandle fadeOutRoutine, smoothDecreaseForeground;
  engine::PartRef<engine::Text> messageDisplay;
  std::vector<PhrasesSO*> phrase;
  bool isMessageDisplayed = false;

  // ---- following and riding (the state stream and what the states above read) ------------
  engine::Ref<engine::GameObject> followTarget;
  engine::Ref<engine::Transform> doorTransformPoint;
  bool _inCar = false;
  float lastOwnershipTransferTime = 0;
  static constexpr float ownershipTransferCooldown = 1;
  float stopDistance = 0.5f, resumeDistance = 1;
  engine::Ref<PlayerController> playerFollowController;
  engine::Ref<CarController> currentCarController;
  engine::PartRef<engine::Component> poseSyncView;  // the template's position sync, off while seated
  physics::LayerMask layerMaskRaycastDoor;

  static void Fields(engine::FieldTable<NPCController>& t);

  // ---- life cycle ---------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnCollisionEnter(const physics::Collision& c) override;
  void OnTriggerEnter(physics::Collider& other) override;
  void OnTriggerStay(physics::Collider& other) override;
  void OnStreamWrite(net::StreamWriter& out, const net::MessageInfo& info) override;
  void OnStreamRead(net::StreamReader& in, const net::MessageInfo& info) override;
  void FallForwardTest(engine::Quat rotation, engine::GameObject* target) override;
  void Reactivated(world::NPCSpawner* spawner) override;

  bool isOwner() const;
  net::NetView* view() const { return view_; }

  // ---- states ---------------------------------------------------------------------------
  void ChangeState(NPCState newState);
  void SetState();
  void MoveToNextWaypoint(bool _isCarTouch);
  void ResetAnim();
  void ActiveBodyPart(bool bodyActive);
  void Jump(NPCState npcStateBefore);
  void UpdatePlayerList();
  void SetThreat(engine::GameObject* threat);
  void EnableNpcStateFollow();
  void ActivateFleeingState();
  void FallForward(float force);
  void FallBack(engine::Vec3 source, float force);
  bool jumping() const { return jumpRoutine_.running(); }

  // ---- combat ------------------------------------------------------------------------------
  // Every copy: the shared character damage call. A missing weapon name is fine.
  void RPC_TakeDamage(engine::Vec3 hit, float damage, std::optional<int> id, bool _push, float pushMultiplier,
                      std::optional<std::string> nameWeaponKiller, const net::MessageInfo& info);
  void TakeDamage(engine::Vec3 hit, float damage, std::optional<int> id, float pushMultiplier);
  void RPC_BloodEffect(engine::Vec3 hitPosition, float damage);
  void SpawnTrail(engine::Vec3 hitPoint);
  void RandomWeapon(std::string weaponName);
  void SetIsBandit(bool isBanditValue, int districtIndex);
  void DisplayMessage(std::string message, const net::MessageInfo& info);
  void InstSpray();
  void OnMessageSubmit(const std::string& text);
  bool CanSeeTarget() const;
  engine::Routine WeaponShoot(std::string weaponName);
  void HitPoint(const physics::RaycastHit& hit, float damage, bool _pushWithDistance, float pushMultiplier);
  void UpdateHealthBar();
  void StartFadeOutAndDisable();
  // Kill credits this copy gave its attacker's player (the attacker's client only).
  int killCredits() const { return killCredits_; }

  // Per-frame steps, public for the benchmark's worst case.
  void FleeingStep();

  // ---- following and riding (NPCControllerRiding.cpp) -------------------------------------------
  void EnableNpcStateFollowToDoor(engine::Transform* pointDoorTransform, CarController* carController);
  void EnterCar();
  void GetOutCar();
  void NowInCar(bool active);
  void SetParent(int carViewID, std::string targetParent);
  void ChangeMaterialCharDoor(int carViewID, int door);
  void TakeVariable(int targetPlayerId, bool capsuleColliderEnabled, bool bodyActive, bool corpusActive,
                    bool head0Active, bool head1Active, bool legsActive, bool gunGroupActive,
                    const net::MessageInfo& info);
  void TryTransferOwnership();
  void onPlayerEntered(const net::Player& p) override;
  void onPlayerLeft(const net::Player& p) override;
  void onOwnershipTransferred(net::NetView& view, int previousOwner) override;
  void FollowStep();
  void FollowToDoorStep();
  // The wandering step's part: out of our green box but inside the yellow one, try a hand-off.
  void WanderingHandOff();
  // The owner's copy without a follow target, outside this phone's yellow box: back to the pool.
  // True when it went.
  bool DespawnOutsideYellowBox();
  // The getting-up step's part: a knocked-down pedestrian goes to its attacker's phone.
  void KnockDownHandOff();

 private:
  void RegisterRpcs();
  void Begin();          // what start-up and a reuse from the pool share
  void WanderingStep();
  void ChasingStep();
  void GettingUpStep();
  void FallCheck();
  void ThrowCheck();
  void GroundCheck();
  void RotationStep();
  void Aim();
  void GangRoll(std::optional<int> district);
  void PickWeapon();
  void EnterShootPosture();
  void LeaveShootPosture();
  void StopVolley();
  void KillCredit();
  void SetAnim(engine::Animator* a, int value);
  int AnimOf(engine::Animator* a) const;
  void SetHeads(const engine::SpritePtr& sprite);
  void SetAnimatorsEnabled(bool on);
  bool AgentReady() const;  // active, enabled and on the mesh
  data::WeaponSO* WeaponOf(const std::string& identifier) const;
  engine::Routine JumpRoutine(NPCState before);
  engine::Routine Speech();
  engine::Routine MessageTimeout(float seconds);
  void ClearMessage();
  engine::Routine ThrowNextFrame(engine::Quat rotation);
  void RegisterRidingRpcs();
  engine::Routine GetInCarRoutine(engine::Ref<CarController> car, bool left);
  engine::Routine WalkOut(ExitPosition exit);
  void FallOut(ExitPosition exit, CarController* car);
  // Back on the street beside the car it could not take a seat in.
  void LeaveWithoutSeat(CarController* car);
  engine::Routine RefreshPlayersLater();
  // This phone has just become the owner: go on from the pose the old owner left.
  void TakeOver();
  engine::RoutineHandle ride_;
  int handedOverBy_ = 0;   // the owner that handed this pedestrian to us, for its TakeVariable
  bool handOffSent_ = false;

  net::NetView* view_ = nullptr;
  engine::RoutineHandle jumpRoutine_, volley_, speech_, message_, sink_;
  bool deathCounted_ = false;
  std::optional<bool> animatorsOn_;
  int killCredits_ = 0;
};

}  // namespace gameplay
