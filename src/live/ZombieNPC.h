#pragma once
// A viewer's zombie: wanders on the navigation mesh, chases its target once
// it comes within reach, hits it on its attack clip's event, turns on
// whoever hurts it and dies on its owner's phone. Every copy wanders and
// chases on its own; the streamer's phone, which creates it, alone knows its
// viewer, its health from the gift and its first target.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Animator.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Ui.h"
#include "platform/net/Types.h"

namespace nav {
class NavMeshAgent;
}
namespace net {
class NetView;
}

namespace live {

class ZombieNPC : public engine::Component {
 public:
  enum class ZombieState : int32_t { Wandering = 0, Chasing = 1, Attacking = 2 };

  engine::Ref<nav::NavMeshAgent> agent;
  engine::Ref<engine::GameObject> target;
  engine::Ref<net::NetView> targetView;
  engine::Ref<engine::Transform> body;
  engine::Ref<engine::Text> nicknameText, commentText;
  engine::Ref<engine::SpriteRenderer> spriteHeadAva;
  engine::Vec3 wanderPoint{0.0f};
  ZombieState currentState = ZombieState::Wandering;
  engine::TemplateRef deathEffect;
  engine::Ref<engine::Animator> anim;
  float damage = 10;
  float wanderRadius = 5;
  float attackRange = 1;
  float chaseRange = 3;
  bool _attackIsStarted = false;
  float health = 1000, maxHealth = 1000;
  bool _isDead = false;
  std::optional<int> lastHitPlayerID;
  engine::Ref<engine::Image> greengroundImage, whitegroundImage;
  float delayBeforeSmoothDecrease = 0.5f, smoothSpeed = 0.5f;
  float currentForegroundFill = 1;
  engine::Ref<engine::CanvasGroup> canvasGroup;
  bool isFading = false;
  engine::RoutineHandle fadeOutRoutine, smoothDecreaseForeground, sendCommentCour;

  // Seconds from death to removal from every phone.
  static constexpr float kRemoveAfter = 2;
  // The comment's time above the head.
  static constexpr float kCommentSeconds = 10;

  static void Fields(engine::FieldTable<ZombieNPC>& t);

  // Zombies this phone runs that are alive (made, not dead, not yet removed).
  static int LiveOwned(engine::Client& phone);
  // Every zombie copy enabled on the phone, in the order they came.
  static std::vector<ZombieNPC*> Enabled(engine::Client& phone);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;

  void RPC_TakeDamage(engine::Vec3 hit, float damage, std::optional<int> id, bool _push, float pushMultiplier,
                      std::optional<std::string> nameWeaponKiller, const net::MessageInfo& info);
  // The hit itself, once the call is checked (every copy).
  void TakeDamage(float damage, std::optional<int> attacker, bool push);
  void StartSendComment(std::string comment);
  void Attack();
  void AttackIsStarted();
  void UpdateHealthBar();
  void StartFadeOutAndDisable();
  // The viewer's avatar in place of the head's placeholder, faded in over 0.5 s.
  void ShowAvatar(engine::SpritePtr sprite);

  bool isOwner() const;
  net::NetView* view() const { return view_; }
  // The "State" value the animator was last given.
  int animState() const { return animState_; }
  // Damage calls this copy has sent.
  int attacksSent() const { return attacksSent_; }
  // Chase steps this copy has run.
  int chaseSteps() const { return chaseSteps_; }

  void ChaseStep();

 private:
  void PickWanderPoint();
  void WanderStep();
  void FaceMovement();
  void FacePoint(engine::Vec3 p);
  void SetState(int value);
  void Die();
  void ResetLife();
  bool AgentReady() const;
  engine::Routine RemoveLater();
  engine::Routine CommentTimeout();
  engine::Routine FadeInAvatar();

  net::NetView* view_ = nullptr;
  engine::RoutineHandle remove_, avatarFade_;
  int animState_ = 0;
  int attacksSent_ = 0;
  int chaseSteps_ = 0;
  // What the template gave, for a copy the pool hands out again.
  struct Authored {
    float health = 1000, maxHealth = 1000;
    engine::Vec3 scale{1.0f};
    engine::SpritePtr head;
    engine::Color headColor;
  } authored_;
  bool lived_ = false;
  bool counted_ = false;
  engine::Vec3 lastPosition_{0.0f}, streamVelocity_{0.0f};
  void Count(bool on);
  void Register(bool on);
};

}  // namespace live
