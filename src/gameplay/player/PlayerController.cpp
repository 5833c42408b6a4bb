/*
 * Ties a networked character together: its looks and loadout, the streamed state, its health and
 * its return after a dropped link. Awake registers the remote calls, then Start takes one of three
 * paths: a returning owned character goes through Resume, a fresh owned one broadcasts its setup
 * as buffered calls, and another player's copy turns kinematic and reads its health from the
 * owner's properties. After that the owner alone runs input and movement, while the other copies
 * follow the state stream and the health property.
 */
#include "gameplay/player/PlayerController.h"

#include <utility>

#include "data/CloudDataManager.h"
#include "data/ColorText.h"
#include "data/TextureLoader.h"
#include "gameplay/UtilityMethods.h"
#include "gameplay/player/DamageVignette.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "gameplay/MatchHost.h"
#include "world/NPCSpawner.h"

namespace gameplay {

using engine::Ref;

void PlayerController::Fields(engine::FieldTable<PlayerController>& t) {
  t.field("head", &PlayerController::head)
      .field("corpus", &PlayerController::corpus)
      .field("legs", &PlayerController::legs)
      .field("body", &PlayerController::body)
      .field("rb", &PlayerController::rb)
      .field("speed", &PlayerController::speed)
      .field("groundCheckDistance", &PlayerController::groundCheckDistance)
      .field("jumpHeight", &PlayerController::jumpHeight)
      .field("jumpTime", &PlayerController::jumpTime)
      .field("rayTransform", &PlayerController::rayTransform)
      .field("grabLayer", &PlayerController::grabLayer)
      .field("finishGrab", &PlayerController::finishGrab)
      .field("forceExplosion", &PlayerController::forceExplosion)
      .field("timerFall", &PlayerController::timerFall)
      .field("WeaponDataSO", &PlayerController::WeaponDataSO)
      .field("gunsParent", &PlayerController::gunsParent)
      .field("WeaponsSR", &PlayerController::WeaponsSR)
      .field("currentWeapon", &PlayerController::currentWeapon)
      .field("bloodPref", &PlayerController::bloodPref)
      .field("sprayPref", &PlayerController::sprayPref)
      .field("prefabGraffiti", &PlayerController::prefabGraffiti)
      .field("maxGraffitiCount", &PlayerController::maxGraffitiCount)
      .field("_capsuleCollider", &PlayerController::_capsuleCollider)
      .field("playerData", &PlayerController::playerData)
      .field("canvas", &PlayerController::canvas)
      .field("nicknameText", &PlayerController::nicknameText)
      .field("labelTrans", &PlayerController::labelTrans)
      .field("label", &PlayerController::label)
      .field("textLabel", &PlayerController::textLabel)
      .field("shootSoundAS", &PlayerController::shootSoundAS)
      .field("audioMixer", &PlayerController::audioMixer)
      .field("canvasGroup", &PlayerController::canvasGroup)
      .field("pointShot", &PlayerController::pointShot)
      .field("pointMeeleAnim", &PlayerController::pointMeeleAnim)
      .field("layerDamage", &PlayerController::layerDamage)
      .field("bulletTrail", &PlayerController::bulletTrail)
      .field("bulletTrailTime", &PlayerController::bulletTrailTime)
      .field("rocketPrefab", &PlayerController::rocketPrefab)
      .field("health", &PlayerController::health)
      .field("maxHealth", &PlayerController::maxHealth)
      .field("respawnTime", &PlayerController::respawnTime)
      .field("backgroundImage", &PlayerController::backgroundImage)
      .field("foregroundImage", &PlayerController::foregroundImage)
      .field("delayBeforeSmoothDecrease", &PlayerController::delayBeforeSmoothDecrease)
      .field("smoothSpeed", &PlayerController::smoothSpeed)
      .field("layerMaskRaycastDoor", &PlayerController::layerMaskRaycastDoor);
}

engine::Text* PlayerController::ammoText() const { return playerManager ? playerManager->AmmoText() : nullptr; }
// Null on other players' characters: without the ownership test they would reach this phone's own
// radio controls through the hub.
engine::GameObject* PlayerController::radioButton() const {
  return playerManager && isOwner() ? playerManager->RadioButton() : nullptr;
}
engine::GameObject* PlayerController::radioPanel() const {
  return playerManager && isOwner() ? playerManager->RadioPanel() : nullptr;
}

// Filled on first use with one flag per weapon category, all true. While the weapon data is
// missing the list stays empty and the next call tries again, so a caller can't count on an entry
// being there.
std::vector<bool>& PlayerController::CanShoot() {
  if (canShoot_.empty() && WeaponDataSO) canShoot_.assign(WeaponDataSO->WeaponsCategory.size(), true);
  return canShoot_;
}

// Sized in the same lazy way as CanShoot, so one category index fits both lists.
std::vector<engine::RoutineHandle>& PlayerController::CanShotEnableCorutine() {
  if (canShotEnable_.empty() && WeaponDataSO) canShotEnable_.resize(WeaponDataSO->WeaponsCategory.size());
  return canShotEnable_;
}

net::NetView* PlayerController::view() const { return view_; }

// The scene search covers calls that arrive before Start has filled playerManager. The result can
// still be null, and callers test for it.
MatchHost* PlayerController::Host() const {
  return playerManager ? playerManager.get() : scene().FindObjectOfType<MatchHost>();
}

bool PlayerController::isOwner() const { return view_ && view_->isMine(); }

void PlayerController::Awake() {
  view_ = GetComponent<net::NetView>();
  // Without a view nothing is registered, Start returns at once and isOwner stays false, so the
  // owner's updates do nothing either.
  if (!view_) {
    engine::LogError("PlayerController '{0}' has no NetView", name());
    return;
  }
  view_->observe(this);
  RegisterRpcs();
}

void PlayerController::RegisterRpcs() {
  using R = net::SenderRule;
  auto* v = view_;
  // What only the owner may say about its own character.
  v->registerRpc("InitGraffiti", this, &PlayerController::InitGraffiti, R::ViewOwner);
  v->registerRpc("WeaponInit_RPC", this, &PlayerController::WeaponInit_RPC, R::ViewOwner);
  v->registerRpc("SkinInit_RPC", this, &PlayerController::SkinInit_RPC, R::ViewOwner);
  v->registerRpc("InitDeathMatchWeapon", this, &PlayerController::InitDeathMatchWeapon, R::ViewOwner);
  v->registerRpc("InitColorChar_RPC", this, &PlayerController::InitColorChar_RPC, R::ViewOwner);
  v->registerRpc("InitNickName_RPC", this, &PlayerController::InitNickName_RPC, R::ViewOwner);
  v->registerRpc("InitHead_Rpc", this, &PlayerController::InitHead_Rpc, R::ViewOwner);
  v->registerRpc("TakeWeapon_RPC", this, &PlayerController::TakeWeapon_RPC, R::ViewOwner);
  v->registerRpc("RemoveWeapon_RPC", this, &PlayerController::RemoveWeapon_RPC, R::ViewOwner);
  // Effects, the death routine and its kill-feed row come from the character's own owner;
  // the health bar is only ever updated locally. Damage comes from anyone.
  v->registerRpc("RPC_PlayOneShotSound", this, &PlayerController::RPC_PlayOneShotSound, R::ViewOwner);
  v->registerRpc("RPC_PlayOneShotSoundDestroy", this, &PlayerController::RPC_PlayOneShotSoundDestroy, R::ViewOwner);
  v->registerRpc("RPC_PlayAtPointSound", this, &PlayerController::RPC_PlayAtPointSound, R::ViewOwner);
  v->registerRpc("RPC_BloodEffect", this, &PlayerController::RPC_BloodEffect, R::ViewOwner);
  v->registerRpc("SpawnTrail", this, &PlayerController::SpawnTrail, R::ViewOwner);
  v->registerRpc("InstSpray", this, &PlayerController::InstSpray, R::ViewOwner);
  v->registerRpc("InstantiateGraffiti", this, &PlayerController::InstantiateGraffiti, R::ViewOwner);
  v->registerRpc("RPC_TakeDamage", this, &PlayerController::RPC_TakeDamage);
  v->registerRpc("RPC_DieAndRespawnCoroutine", this, &PlayerController::RPC_DieAndRespawnCoroutine, R::ViewOwner);
  v->registerRpc("RPC_KillFeedCreate", this, &PlayerController::RPC_KillFeedCreate, R::ViewOwner);
  v->registerRpc("UpdateHealthBar", this, &PlayerController::UpdateHealthBar, R::ViewOwner);
  RegisterCarRpcs();
}

void PlayerController::BindOwnerControls() {
  // The HUD outlives the character (a disconnect, a rejoin): the listeners belong to the character.
  if (jumpButton) UtilityMethods::AssignListener(jumpButton.get(), *this, [this] { Jump(); });
  // The two car buttons only hold a flag up while they are pressed; releasing the button clears
  // it.
  if (GetCarButton)
    UtilityMethods::AddHoldListener(
      GetCarButton.get(), *this, [this] { _isGetCarPressed = true; }, [this] { _isGetCarPressed = false; });
  if (OutCarButton)
    UtilityMethods::AddHoldListener(
      OutCarButton.get(), *this, [this] { _isOutCarPressed = true; }, [this] { _isOutCarPressed = false; });
}

void PlayerController::Start() {
  if (!view_) return;
  if (!playerManager) playerManager = scene().FindObjectOfType<MatchHost>();
  auto& net = net::Client::For(client());
  // Back from a dropped link, as it was: no second start-up.
  std::optional<KeptCharacter> back;
  // Copied and not kept as a pointer: the record belongs to the hub, which is called again
  // (AdoptCharacter, later ForgetKeptCharacter) before the return is complete.
  if (const KeptCharacter* k = Returning()) back = *k;
  // Our own character that the hub did not spawn (it came back after a rejoin) takes the controls now.
  if (isOwner() && playerManager && !playerManager->HasCharacter()) playerManager->AdoptCharacter(*this);
  if (back) {
    Resume(*back);
  } else if (isOwner()) {
    if (WeaponDataSO) {
      for (size_t c = 0; c < WeaponDataSO->WeaponsCategory.size(); ++c) {
        auto& cat = WeaponDataSO->WeaponsCategory[c];
        // Category 0 is reset weapon by weapon through burningDurability, the others by a single
        // burningAmmo per category. Only a fresh start does this; a returning character skips the
        // branch and keeps its counts.
        if (c != 0) cat.burningAmmo = 0;
        else
          for (auto* w : cat.weapon)
            if (w) w->weaponSettings.burningDurability = 0;
      }
    }
    if (corpus) animCorpus = corpus->GetComponent<engine::Animator>();
    if (legs) animLegs = legs->GetComponent<engine::Animator>();
    if (body) animBody = body->GetComponent<engine::Animator>();
    SetInitialHealthProperty();
    SetHealthProperty();
    damageVignette = GetComponentInChildren<DamageVignette>(true);
    // Without a signed-in account there is no id to load a painted image by, so the graffiti call
    // is not sent at all.
    if (auto* cloud = data::CloudDataManager::instance(); cloud && cloud->user && !cloud->user->uid.empty())
      view_->rpc(&PlayerController::InitGraffiti, net::Target::AllBuffered, cloud->user->uid,
                 playerData ? playerData->pickedGraffitiIndex : 0);
    BindOwnerControls();
    std::vector<int> picked = WeaponDataSO ? WeaponDataSO->WeaponPickedIndices : std::vector<int>{};
    // AllBuffered also keeps the call for players who join later; without that they would see the
    // character without its setup. The calls below use it for the same reason.
    view_->rpc(&PlayerController::WeaponInit_RPC, net::Target::AllBuffered, picked);
    net::Rest<std::string> colors;
    if (playerData) colors = playerData->charColors;
    view_->rpc(&PlayerController::InitColorChar_RPC, net::Target::AllBuffered, colors);
    view_->rpc(&PlayerController::InitNickName_RPC, net::Target::AllBuffered, net.nickname(),
               client().prefs().GetString("NicknameColor", ""));
    view_->rpc(&PlayerController::InitHead_Rpc, net::Target::AllBuffered, playerData ? playerData->pickedHeadIndex : 0);
    // Publishes the view id among the player properties, so that a client can get from a player to
    // its character.
    net.setPlayerProps({{"CharacterViewID", net::Value(int32_t(view_->id()))}});
    engine::LogMessage("CharacterViewID {0}", view_->id());
  } else {
    if (playerManager) playerManager->RemoteCharacterStarted();
    // Gravity and forces must not move a copy whose movement is decided on its owner's phone.
    if (rb) rb->SetIsKinematic(true);
    // The owner may have set its health before this copy existed, and no change callback would
    // come for that, so the property is read once here.
    if (const net::Player* owner = net.player(view_->owner()))
      if (const net::Value* h = owner->prop("Health"); h && h->isFloat() && std::isfinite(h->asFloat()))
        health = engine::Clamp(h->asFloat(), 0.0f, maxHealth);
    // This search only feeds the log line; nothing after the loop uses its result.
    for (auto* go : scene().FindGameObjectsWithTag("Player")) {
      auto* v = go->GetComponent<net::NetView>();
      if (v && v->isMine()) {
        const net::Player* p = net.player(v->owner());
        engine::LogMessage("Локальный игрок найден: {0}", p ? p->nickname : std::string());
        break;
      }
    }
  }
  UpdateHealthBar(health);
  // Clears routines left from an earlier life of a reused object. Any routine that has to last
  // must be started below this line.
  StopAllRoutines();
  smoothDecreaseForeground = StartRoutine(SmoothDecreaseForeground());
  StartFadeOutAndDisable();
  started_ = true;
  startedGeneration_ = generation();
  // The exchange empties the slot as it takes the id out, so a later Start on a reused object does
  // not load the same picture again.
  if (pendingGraffiti_) graffitiLoad_ = StartRoutine(LoadOwnGraffiti(*std::exchange(pendingGraffiti_, std::nullopt)));
}

void PlayerController::Update() {
  if (!isOwner()) return;
  // Copied from the spawner each frame because OnStreamWrite sends both values to the other
  // clients.
  if (npcSpawner) {
    greenBoxSize = npcSpawner->greenBoxSize;
    camPos = npcSpawner->camPos;
  }
  ReadInput();
  auto& in = client().input();
  if (in.GetKeyDown("space")) Jump();
  if (in.GetKeyDown("c")) FallForward(1);
  Grab();
  if (_inCar) RidingStep();
  else BoardOnKey();
  CheckGround();
}

void PlayerController::FixedUpdate() {
  // Physics steps run on the owner's copy only; the others were made kinematic in Start.
  if (!isOwner()) return;
  FallExplosion();
  Ejection();
  Move();
}

void PlayerController::LateUpdate() {
  // Runs on every copy, once the frame's movement is done, so the canvas keeps a fixed orientation
  // and does not turn with the character.
  if (canvas) canvas->transform().SetRotation(engine::QuatIdentity());
}

void PlayerController::OnDestroy() {
  // Pairs with observe in Awake; the view would otherwise keep a pointer to a destroyed component.
  if (view_) view_->unobserve(this);
}

// The order and number of these values are the wire format, and OnStreamRead has to take them in
// the same sequence. A missing object is written as false and not left out, so the layout does not
// depend on how a character is put together.
void PlayerController::OnStreamWrite(net::StreamWriter& out, const net::MessageInfo&) {
  auto active = [](const Ref<engine::GameObject>& g) { return g && g->activeSelf(); };
  out.Write(_capsuleCollider ? _capsuleCollider->enabled() : false);
  out.Write(active(body));
  out.Write(active(corpus));
  out.Write(head.size() > 0 && active(head[0]));
  out.Write(head.size() > 1 && active(head[1]));
  out.Write(active(legs));
  out.Write(active(gunsParent));
  out.Write(int32_t(selectedWeapon));
  // Writes a fixed number of flags, not WeaponsSR.size(), so that clients whose lists differ in
  // length still agree on where greenBoxSize begins.
  for (int i = 0; i < kWeaponCategories; ++i)
    out.Write(i < int(WeaponsSR.size()) && WeaponsSR[size_t(i)] && WeaponsSR[size_t(i)]->gameObject().activeSelf());
  out.Write(greenBoxSize);
  out.Write(camPos);
}

// Takes each value off the stream even when the object it is meant for is missing, or those behind
// it would shift. A failed read leaves the present state alone.
void PlayerController::OnStreamRead(net::StreamReader& in, const net::MessageInfo&) {
  auto setActive = [&](const Ref<engine::GameObject>& g) {
    bool b = false;
    if (in.Read(b) && g) g->SetActive(b);
  };
  bool col = false;
  if (in.Read(col) && _capsuleCollider) _capsuleCollider->SetEnabled(col);
  setActive(body);
  setActive(corpus);
  setActive(head.size() > 0 ? head[0] : Ref<engine::GameObject>());
  setActive(head.size() > 1 ? head[1] : Ref<engine::GameObject>());
  setActive(legs);
  setActive(gunsParent);
  int32_t sel = 0;
  // Another client's index: keep it within the categories we know.
  if (in.Read(sel)) {
    if (sel >= 0 && sel < kWeaponCategories) selectedWeapon = sel;
    else engine::LogError("PlayerController: selected weapon {0} out of range, ignored", sel);
  }
  for (int i = 0; i < kWeaponCategories; ++i) {
    bool b = false;
    // The read has to come first in this condition: with the bounds test in front, a short
    // WeaponsSR would leave flags unread and the two vectors below would start in the wrong place.
    if (in.Read(b) && i < int(WeaponsSR.size()) && WeaponsSR[size_t(i)]) WeaponsSR[size_t(i)]->gameObject().SetActive(b);
  }
  engine::Vec3 v(0.0f);
  if (in.Read(v) && engine::IsFinite(v)) greenBoxSize = v;
  if (in.Read(v) && engine::IsFinite(v)) camPos = v;
}

// The callback reports changes of other players too, so it first filters for this character's
// owner. A change without a finite Health float is ignored, and the rest is clamped to
// 0..maxHealth before the bar is redrawn.
void PlayerController::onPlayerPropsChanged(const net::Player& p, const net::Props& changed) {
  if (!view_ || p.actor != view_->owner()) return;
  const net::Value* h = net::Find(changed, "Health");
  if (!h || !h->isFloat() || !std::isfinite(h->asFloat())) return;
  health = engine::Clamp(h->asFloat(), 0.0f, maxHealth);
  UpdateHealthBar(health);
}

// ---- a dropped link ------------------------------------------------------------------------

const KeptCharacter* PlayerController::Returning() const {
  MatchHost* host = Host();
  // Looked up by view id, so only the very character that was kept matches; null means an ordinary
  // start.
  return isOwner() && host && view_ ? host->KeptCharacterOf(view_->id()) : nullptr;
}

// Takes the snapshot that Resume later restores. The id passed in is the key under which Returning
// asks for it.
KeptCharacter PlayerController::Keep(int viewId) const {
  KeptCharacter k;
  k.viewId = viewId;
  k.health = health;
  k.dead = _isDead;
  k.position = transform().position();
  k.weapons = currentWeapon;
  k.selectedWeapon = selectedWeapon;
  return k;
}

void PlayerController::Resume(const KeptCharacter& k) {
  // Stays set after the hub has dropped its record, so a WeaponInit_RPC replayed later still sends
  // no loadout.
  resumed_ = true;
  if (corpus) animCorpus = corpus->GetComponent<engine::Animator>();
  if (legs) animLegs = legs->GetComponent<engine::Animator>();
  if (body) animBody = body->GetComponent<engine::Animator>();
  damageVignette = GetComponentInChildren<DamageVignette>(true);
  BindOwnerControls();
  BindWeaponButtons();
  // The match ammunition is this phone's own (the weapon data), untouched since the drop.
  health = engine::Clamp(k.health, 0.0f, maxHealth);
  transform().SetPosition(k.position);
  for (size_t c = 0; c < k.weapons.size(); ++c) SetHandSprite(int(c), k.weapons[c]);
  // Slots beyond the kept list are emptied: with two kept and four present, slots 2 and 3 lose
  // their sprite.
  for (size_t c = k.weapons.size(); c < currentWeapon.size(); ++c) SetHandSprite(int(c), nullptr);
  selectedWeapon = k.selectedWeapon;
  if (k.dead) {
    // It died just before the drop; its death routine went with the old object. Up again, as that would have.
    health = maxHealth;
    // Without a spawn point it gets up at the kept position, which was set above.
    if (MatchHost* host = Host())
      if (engine::Transform* t = host->SpawnTransform()) transform().SetPosition(t->position());
    if (Host() && Host()->mode() == GameMode::DeathMatch) RemoveWeapon();
  }
  WeaponPick(0);
  SetHealthProperty();
  // Left until the restore is done. While the record exists Returning keeps finding it, and a
  // later Start would bring the same old state back again.
  if (MatchHost* host = Host()) host->ForgetKeptCharacter();
  engine::LogMessage("PlayerController: character {0} is back as it was", view_ ? view_->id() : 0);
}

void PlayerController::OnEnable() {
  net::CallbacksComponent::OnEnable();
  // Shown again after a hide is the same life; a new generation is a reuse.
  if (!started_ || generation() == startedGeneration_) return;
  // Cleared before Start runs, so that a graffiti call arriving meanwhile is queued in
  // pendingGraffiti_ and does not begin a routine that Start goes on to stop.
  started_ = false;
  Start();
}

// ---- appearance and loadout ------------------------------------------------------------

void PlayerController::InitGraffiti(std::string id, int graffitiIndex) {
  // The account id is kept even when the index is refused below.
  idAccount = id;
  if (!playerData || graffitiIndex < 0 || graffitiIndex >= int(playerData->graffiti.size())) {
    engine::LogError("PlayerController: graffiti index {0} out of range", graffitiIndex);
    return;
  }
  // The own painted image (index 0) lives in the account's storage.
  if (graffitiIndex == 0) {
    // Start ends by stopping every routine: a load asked for before then begins there.
    if (started_) graffitiLoad_ = StartRoutine(LoadOwnGraffiti(std::move(id)));
    else pendingGraffiti_ = std::move(id);
    return;
  }
  SetGraffitiTexture(playerData->graffiti[size_t(graffitiIndex)].GraffitiSprite);
}

void PlayerController::SetGraffitiTexture(const engine::TexturePtr& src) {
  if (!src) return;
  // The filter and wrap settings are changed on a copy, because the source belongs to the shared
  // player data and would change for its other users too.
  auto copy = src->Copy();
  copy->filterMode = engine::FilterMode::Point;
  copy->wrapMode = engine::TextureWrapMode::Repeat;
  graffitiTexture = copy;
}

// Takes the id by value, since the routine goes on after its caller has returned and a reference
// could outlive the string.
engine::Routine PlayerController::LoadOwnGraffiti(std::string id) {
  auto task = data::TextureLoader::LoadGraffitiOf(id);
  co_await task;
  // A failed load is logged by the loader and leaves no picture: nobody draws this character's graffiti.
  if (!task.failed()) SetGraffitiTexture(task.result());
}

void PlayerController::InitHead_Rpc(int headIndex) {
  if (!playerData || headIndex < 0 || headIndex >= int(playerData->heads.size())) {
    engine::LogError("PlayerController: head index {0} out of range", headIndex);
    return;
  }
  const engine::SpritePtr& s = playerData->heads[size_t(headIndex)].headSprite;
  for (auto& h : head)
    if (h)
      if (auto* sr = h->GetComponent<engine::SpriteRenderer>()) sr->sprite = s;
}

void PlayerController::InitColorChar_RPC(net::Rest<std::string> color) {
  for (size_t i = 0; i < color.size(); ++i) {
    engine::Color c;
    // An unreadable colour is skipped, but its place still counts: the index picks the material
    // property, so a bad entry 1 leaves entry 2 on its own property.
    if (!data::ColorText::TryParse(color[i], c)) continue;
    std::string prop = data::ColorText::MaterialProperty(int(i));
    for (auto* part : {corpus.get(), legs.get(), body.get()}) {
      if (!part) continue;
      auto* sr = part->GetComponent<engine::SpriteRenderer>();
      if (!sr) continue;
      // A material of its own, so one character's colours never tint the others.
      sr->material = sr->material ? sr->material->Clone() : std::make_shared<engine::Material>();
      sr->material->SetColor(prop, c);
    }
  }
}

void PlayerController::InitNickName_RPC(std::string nick, std::string color) {
  if (nicknameText) nicknameText->SetText(nick);
  if (textLabel) textLabel->SetText(nick);
  // The text is stored even when it does not parse; the name and label then keep the colours they
  // had.
  colorString = color;
  engine::Color c;
  if (data::ColorText::TryParse(color, c)) {
    if (nicknameText) nicknameText->color = c;
    if (textLabel) textLabel->color = c;
    if (label) label->color = c;
  }
}

void PlayerController::WeaponInit_RPC(std::vector<int> picked) {
  // The call reaches all clients, but the owner alone goes on and answers with further calls that
  // tell everyone which sprites to show.
  if (!isOwner()) return;
  bool live = playerManager && playerManager->mode() == GameMode::Live;
  // Replayed to a character back from a dropped link: its loadout is in the room already.
  if (Returning() || resumed_) {
  } else if (live) {
    // Each index is a weapon category, and picked holds the chosen weapon in it: {2, 0} means
    // weapon 2 of category 0 and weapon 0 of category 1. The loop ends at the shorter of the two
    // lists.
    for (int i = 0; i < int(WeaponsSR.size()); ++i) {
      if (i >= int(picked.size()) || !WeaponDataSO) break;
      data::WeaponSO* w = WeaponDataSO->GetWeapon(i, picked[size_t(i)]);
      // A weapon that is not purchased gets no call, so that hand keeps the sprite it had.
      if (w && w->isPurchased)
        view_->rpc(&PlayerController::SkinInit_RPC, net::Target::AllBuffered, picked, w->WeaponSkinPickedIndices, i);
    }
  } else {
    // Outside the Live mode the picked loadout is ignored, and the character starts with the first
    // skin of the first weapon in category 0.
    view_->rpc(&PlayerController::InitDeathMatchWeapon, net::Target::AllBuffered);
  }
  BindWeaponButtons();
  WeaponPick(0);
}

void PlayerController::BindWeaponButtons() {
  if (upButton) UtilityMethods::AssignListener(upButton.get(), *this, [this] { WeaponPick(1); });
  if (downButton) UtilityMethods::AssignListener(downButton.get(), *this, [this] { WeaponPick(-1); });
}

void PlayerController::SkinInit_RPC(std::vector<int> picked, int skinIndex, int i) {
  // The category arrives over the network and indexes picked further down, so it is checked first.
  // The weapon and skin indices are left to GetSkin, where null is taken as out of range.
  if (!WeaponDataSO || i < 0 || i >= int(picked.size())) {
    engine::LogError("PlayerController: skin call for category {0} out of range", i);
    return;
  }
  const data::SkinWeapon* s = WeaponDataSO->GetSkin(i, picked[size_t(i)], skinIndex);
  if (!s) {
    engine::LogError("PlayerController: skin {0}-{1}-{2} out of range", i, picked[size_t(i)], skinIndex);
    return;
  }
  SetHandSprite(i, s->skinSprite);
}

void PlayerController::InitDeathMatchWeapon() {
  const data::SkinWeapon* s = WeaponDataSO ? WeaponDataSO->GetSkin(0, 0, 0) : nullptr;
  if (s) SetHandSprite(0, s->skinSprite);
}

// Keeps the sprite in two places: currentWeapon, which Keep saves for a return, and the category's
// renderer if there is one. The list grows as needed, so category 3 on an empty list makes four
// entries with the first three blank. A null sprite empties the hand.
void PlayerController::SetHandSprite(int category, const engine::SpritePtr& sprite) {
  if (category < 0) return;
  if (int(currentWeapon.size()) <= category) currentWeapon.resize(size_t(category) + 1);
  currentWeapon[size_t(category)] = sprite;
  if (category < int(WeaponsSR.size()) && WeaponsSR[size_t(category)]) WeaponsSR[size_t(category)]->sprite = sprite;
}

}  // namespace gameplay
