#pragma once
// The networked car. Its owner runs the tyre model and steers the body; every
// copy applies the hover force to itself. The model is CarController.cpp, the
// frame step, input and AI driving CarControllerControl.cpp, damage and the
// remote calls CarControllerDamage.cpp.
#include <string>
#include <vector>

#include "data/CarDataSO.h"
#include "gameplay/cars/CarModel.h"
#include "platform/engine/Animator.h"
#include "platform/engine/Audio.h"
#include "platform/engine/AudioClip.h"
#include "platform/engine/Component.h"
#include "world/TrafficCar.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Joystick.h"
#include "platform/engine/Material.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/ParticleSystem.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Ui.h"
#include "platform/net/RpcArgs.h"
#include "platform/physics/Collider.h"
#include "platform/physics/LayerMask.h"
#include "platform/physics/Rigidbody.h"

namespace net {
class NetView;
}
namespace world {
class CarNPCManager;
class NPCSpawner;
class Waypoint;
class WaypointManager;
}  // namespace world

namespace gameplay {

class CarDamage;
class MatchHost;
class RadioController;

class CarController : public engine::Component, public CarModel, public world::TrafficCar {
 public:
  // Laid on the roads by the world spawner: the AI drives it until it leaves that spawner's yellow box.
  void BecomeTraffic(world::NPCSpawner& by, world::CarNPCManager& registry) override;
  // ---- model: authored ----
  float AxleFrontDistanceToCG = 0.7616906f;
  float AxleRearDistanceToCG = 0.8165764f;
  float TrackWidthDist = 0.8099946f;  // never 0
  float forceTorque = 2;              // collision spin into the heading; impulse scale
  float hoverHeight = 2;
  float maxDistance = 5;
  std::vector<engine::PartRef<engine::Transform>> raycastPoint;
  physics::LayerMask rayLevitationLayer;
  engine::PartRef<engine::SpriteRenderer> shadowSprite;
  engine::PartRef<engine::GameObject> CenterOfGravity;
  engine::PartRef<physics::Rigidbody> _rigidbody;

  // ---- model: state ----
  engine::Vec3 Velocity{0.0f}, Acceleration{0.0f};            // world
  engine::Vec3 LocalVelocity{0.0f}, LocalAcceleration{0.0f};  // car frame: x forward, z sideways
  float steerInput = 0;  // +1 (key A, turn left) makes the heading grow
  float dotForward = 0;  // body velocity along the nose
  bool _isGround = false;
  float closestDistance = 0;
  float smoothAngularTime = 0;

  // ---- control ----
  bool IsPlayerControlled = false;
  bool isFollowingWaypoints = true;
  bool npcControlled = false;
  bool _isPlayerOwner = false;
  engine::PartRef<engine::Transform> driver, passenger;
  int driverCount = 0, passengerCount = 0;
  int maxPassengerCount = 1;
  engine::Ref<MatchHost> plManager;
  engine::Ref<engine::Joystick> joystickLeft;
  engine::Ref<engine::Button> turnLeftBtn, turnRightBtn, gasBtn, backBtn, breakBtn;
  bool _isTurnLeftPressed = false, _isTurnRightPressed = false, _isGasPressed = false, _isBackPressed = false,
       _isBreakPressed = false;
  engine::Ref<world::WaypointManager> waypointManager;
  engine::Ref<world::Waypoint> currentWaypoint;
  float angleDifference = 0;  // degrees
  float ANGLE = 0, CarANGLE = 0, angleCarWheel = 0, distanceToPoint = 0, nearestAngle = 0, worldRotation = 0;
  bool isReversing = false;
  float reverseTimer = 0, forwardTimer = 0;
  float reverseDelay = 0.5f, forwardDelay = 0.5f;
  engine::Ref<world::NPCSpawner> spawner;
  engine::Ref<world::CarNPCManager> carNPCManager;
  float previousVelocity = 0;
  engine::Ref<engine::GameObject> arr;
  bool hasStarted = false;

  // ---- damage and appearance ----
  float health = 100, maxHealth = 100;
  engine::PartRef<CarDamage> carDamage;
  data::CarSO* carSO = nullptr;
  std::vector<engine::PartRef<engine::SpriteRenderer>> spriteDetailCar;  // 0 the body; 3 + k tuning slot k
  engine::PartRef<engine::Animator> anim;
  engine::PartRef<engine::AudioSource> audioSource;
  engine::PartRef<RadioController> radioController;
  engine::AudioClipPtr destroyWindowSound;
  engine::PartRef<engine::ParticleSystem> smokeParticleSystem;
  engine::PartRef<engine::ParticleSystem> exhaust;
  engine::TemplateRef explosionPref;
  engine::TemplateRef sprayPref;
  std::vector<engine::PartRef<engine::GameObject>> window;             // 0 the driver's, i + 1 passenger i's
  std::vector<engine::PartRef<engine::Transform>> pointSpawn;          // exits: 0 left, 1 right, 2 centre
  std::vector<engine::PartRef<engine::SpriteRenderer>> getInCarSpriteChar;  // door sprites: 0 left, 1 right

  static void Fields(engine::FieldTable<CarController>& t);

  net::NetView* view() const { return view_; }
  bool isOwner() const;
  float SpeedKilometersPerHour() const;
  // The nose's direction in the ground plane for a heading (radians).
  static engine::Vec3 NoseOf(float heading);
  // The body's rotation for a heading: flat, its up the nose.
  static engine::Quat BodyRotation(float heading);

  // ---- lifecycle ----
  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void FixedUpdate() override;

  // ---- model (CarController.cpp) ----
  // Geometry and heading from the authored values and the body's pose.
  void Init();
  // Init, then the axles' resting loads and the track: at start and back from the pool.
  void ModelStart();
  void RotateWheels(float steer);
  void CenterOfGravityPoint();
  // The owner's physics step; nothing unless on the ground.
  void CarPhysic();
  // One step of the tyre model from the body's velocity: the body's new velocity.
  engine::Vec3 CarPhysicStep(engine::Vec3 bodyVelocity, float mass, float gravityY, float fixedTime);
  // The heading follows the model's yaw rate and the body's spin; the body is turned to it.
  void UpdateHeading(float frameTime);
  void LevitationCar();
  void TransformShadow(engine::Vec3 shift);
  // Upward acceleration from the nearest hover hit: capped when the body is on the ground.
  float HoverAcceleration(float hitY, float bodyY) const;
  // Whether the authored geometry lets the model run; logs why not.
  bool ModelUsable() const;

  // ---- control (CarControllerControl.cpp) ----
  void FrameStep();
  // The steering assist, applied at the start of RotateWheels.
  float SteeringAssist(float steer);
  void UpdatePassagierCount();
  // The driver's client: the five hold buttons set their held flags.
  void InstButtons();
  void ToggleFollowWaypoints(bool enable);
  void PlayerInput();
  void FollowWaypoints();
  void CheckReverseState();
  // A traffic car outside this client's yellow box leaves over the network; true when it went.
  bool DestroyFromDistance();
  static float RoundToNearest90(float value);
  float HelperRotate();
  // The nose in the world and the yaw in degrees (0..360), from the body's pose.
  engine::Vec3 Nose() const;
  float Yaw() const;

  // ---- damage and calls (CarControllerDamage.cpp) ----
  void RegisterRpcs();
  void GetInCarCoroutineRPC(bool left);
  void GetOutOfTheCarCoroutineRPC(bool left);
  void SetColorRPC(net::Rest<std::string> texts);
  void SetTuningRPC(std::vector<int> indices);
  void RPC_TakeDamage(engine::Vec3 playerTrans, engine::Vec3 hitTrans, float damage, bool _isExplosion, bool _isShoot);
  void RPC_AddForceAndTorque(engine::Vec3 forceDirection, float forceMagnitude, engine::Vec3 torqueDirection,
                             engine::Vec3 pointOfForce);
  void ExplosionCar();
  void RPC_InstSpray();
  void EjectionNPC();
  void RequestCarOwnership(int requestingPlayerID, const net::MessageInfo& info);
  void EnableIsFollowWaypoints(bool enable);
  void EnableNPCControlled(bool enable);  // local only
  void ResetCar();
  void RespawnCar(engine::Vec3 newPosition, engine::Quat newRotation);  // local only
  void ResetAnimRPC();
  void ProcessPlayerDamage(engine::Transform* seat);
  void UpdateSmokeCar();
  float CalculateDamage(float lostVelocity) const { return lostVelocity; }
  void Trails() {}
  void OnCollisionEnter(const physics::Collision& c) override;
  void OnTriggerEnter(physics::Collider& other) override;
  // The owner's colours and tuning, buffered for late joiners.
  void SendAppearance();
  // The owner's zero-damage call that refreshes the smoke on every copy.
  void SendHealthRefresh();
  // Decal, health and smoke back to new.
  void ResetHealth();

  // ---- seats (CarControllerSeats.cpp) ----
  static constexpr float kFastSpeed = 1.5f;  // |dotForward| above this throws an occupant out
  bool IsFast() const;
  // Whether something in `mask` lies between the car and its exit point `exitIndex`
  // (0 left, 1 right, 2 centre); a missing point counts as blocked.
  bool DoorBlocked(int exitIndex, uint32_t mask) const;
  // The seat a seat call names ("Driver", "Passenger"); null for any other text.
  engine::Transform* SeatNamed(const std::string& targetParent) const;
  // Where an occupant of `seat` sits: window 0 for the driver, window i + 1 for passenger i;
  // null (logged) when the car has no such window.
  engine::Transform* WindowFor(const engine::Transform& seat, const engine::Transform& occupant) const;
  // The exit point `index` (0 left, 1 right, 2 centre); null when the car has none.
  engine::Transform* ExitPoint(int index) const;
  // An occupant of the driver's seat whose view `actor` owns, if any.
  engine::GameObject* DriverOwnedBy(int actor) const;
  // The car of a view id on `from`'s phone; null when there is none.
  static CarController* OfView(const engine::Component& from, int carViewID);
  // What a seat call changes on a character (player or pedestrian) besides its parent.
  struct Occupant {
    engine::Component& self;
    physics::Collider* collider;
    physics::Rigidbody* rb;
    engine::Component* poseSync;  // switched off while seated; may be null
  };
  // The seat call on a copy of an occupant: "Driver" or "Passenger" seat it at its window (a child
  // of the seat, keeping its world pose), "None" stands it on its own. False (logged) when nothing
  // changed: no car behind the view, or no such seat.
  static bool SeatCall(const Occupant& o, int carViewID, const std::string& targetParent);
  // The car's door sprite `door` (0 left, 1 right) takes an occupant's upper-body material, so the
  // door animation shows its colours.
  static void PaintDoor(const engine::Component& from, int carViewID, int door, const engine::SpriteRenderer* upperBody);

 private:
  size_t ColourSlots() const;
  // Owned here and still in the room: a car on its way out says nothing more.
  bool OwnsLiveCar() const;
  net::NetView* view_ = nullptr;
  bool modelOk_ = true;
  bool wrecked_ = false;  // the owner has sent the wreck call
  engine::MaterialPtr ownMaterial_;
  engine::Ref<engine::Toggle> assistToggle_;  // the hub's steering assist switch, taken at start
  float nextSpawnerSearch_ = 0;               // scene time of the next look for a spawner
};

}  // namespace gameplay
