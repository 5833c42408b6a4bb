/*
 * Turns events of the phone's live-stream service into things on screen. Start launches a routine
 * that hooks the connect button and subscribes to the feed; after that, joins and likes become
 * short-lived rows, a comment goes to a zombie bearing the viewer's nickname, and a gift goes to a
 * new object that follows it. UpdateStatus reads the connection state from the service each time,
 * so no copy of it is kept here. OnDestroy drops the listener and the subscriptions, since their
 * callbacks capture this component.
 */
#include "live/TikTokLiveGameManager.h"

#include "live/TikTokLiveParticleGift.h"
#include "live/ZombieNPC.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/services/ClientServices.h"

namespace live {

namespace {
// An empty string counts as blank too, because the search then finds nothing and returns npos.
bool IsBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }
void Show(engine::Component* c, bool on) {
  if (c) c->gameObject().SetActive(on);
}
}  // namespace

void TikTokLiveGameManager::Fields(engine::FieldTable<TikTokLiveGameManager>& t) {
  t.field("timeToLive", &TikTokLiveGameManager::timeToLive)
      .field("scrJoin", &TikTokLiveGameManager::scrJoin)
      .field("scrLike", &TikTokLiveGameManager::scrLike)
      .field("scrGift", &TikTokLiveGameManager::scrGift)
      .field("scrComment", &TikTokLiveGameManager::scrComment)
      .field("txtStatusTitle", &TikTokLiveGameManager::txtStatusTitle)
      .field("txtStatusHostId", &TikTokLiveGameManager::txtStatusHostId)
      .field("ifHostId", &TikTokLiveGameManager::ifHostId)
      .field("ifRoomId", &TikTokLiveGameManager::ifRoomId)
      .field("btnConnect", &TikTokLiveGameManager::btnConnect)
      .field("rowPrefab", &TikTokLiveGameManager::rowPrefab)
      .field("giftParticle", &TikTokLiveGameManager::giftParticle)
      .field("giftUnitPrefab", &TikTokLiveGameManager::giftUnitPrefab);
}

// Null where the phone has no live-stream service, so each caller tests the result before using
// it.
services::LiveStream* TikTokLiveGameManager::Wrapper() const { return services::Find<services::LiveStream>(client()); }

void TikTokLiveGameManager::Start() { startUp_ = StartRoutine(StartUp()); }

engine::Routine TikTokLiveGameManager::StartUp() {
  if (btnConnect) clickListener_ = btnConnect->onClick.AddListener(*this, [this] { OnClick_ConnectButton(); });
  if (services::LiveStream* live = Wrapper()) {
    // The subscriptions are this panel's: they end with it.
    subscriptions_.push_back(live->onConnected.Subscribe([this] { UpdateStatus(); }));
    subscriptions_.push_back(live->onDisconnected.Subscribe([this] { UpdateStatus(); }));
    subscriptions_.push_back(live->onJoin.Subscribe([this](const services::LiveUser& u) { OnJoin(u); }));
    subscriptions_.push_back(live->onLike.Subscribe([this](const services::LiveUser& u, int64_t n) { OnLike(u, n); }));
    subscriptions_.push_back(
        live->onComment.Subscribe([this](const services::LiveUser& u, const std::string& t) { OnComment(u, t); }));
    subscriptions_.push_back(live->onGift.Subscribe([this](services::LiveGiftPtr g) { OnGift(std::move(g)); }));
  } else {
    engine::LogMessage("Live stream: no viewer feed on this phone; the panel stays idle");
  }
  // The wait holds back just the first status refresh. The subscriptions above are already in
  // place, so an event within these three frames is still handled.
  co_await engine::Frames(3);
  UpdateStatus();
}

void TikTokLiveGameManager::OnClick_ConnectButton() {
  services::LiveStream* live = Wrapper();
  if (!live) {
    engine::LogError("Live stream: no viewer feed on this phone to connect");
    return;
  }
  // One button serves both ways: during a connection or an attempt at one, a click ends it instead
  // of starting another.
  if (live->connected() || live->connecting()) {
    live->Disconnect();
  } else {
    auto onError = [](const std::string& error) { engine::LogError("{0}", error); };
    std::string room = ifRoomId ? ifRoomId->text() : std::string();
    // A filled room id wins over the host name when both fields have text.
    if (!room.empty()) live->ConnectToRoom(room, onError);
    else live->ConnectToHost(ifHostId ? ifHostId->text() : std::string(), onError);
  }
  UpdateStatus();
  // Stopping the earlier timer leaves one delayed refresh pending, 1.5 seconds after the last
  // click, however often the button is pressed.
  StopRoutine(statusLater_);
  statusLater_ = StartRoutine(StatusLater());
}

engine::Routine TikTokLiveGameManager::StatusLater() {
  co_await engine::Wait(1.5f);
  UpdateStatus();
}

std::string TikTokLiveGameManager::buttonText() const {
  auto* t = btnConnect ? btnConnect->gameObject().GetComponentInChildren<engine::Text>(true) : nullptr;
  return t ? t->text : std::string();
}

void TikTokLiveGameManager::UpdateStatus() {
  services::LiveStream* live = Wrapper();
  bool connected = live && live->connected();
  bool connecting = live && live->connecting();
  if (txtStatusTitle)
    txtStatusTitle->SetText(connected ? "Connected to:" : connecting ? "Connecting to:" : "Connect to:");
  if (txtStatusHostId) {
    Show(txtStatusHostId.get(), connected || connecting);
    // A connection made by room id may have no host name, so the room id stands in when the name
    // is blank.
    if (live) txtStatusHostId->SetText(IsBlank(live->hostName()) ? live->roomId() : live->hostName());
  }
  // The input fields show only while idle, so the ids cannot be edited there during a connection
  // or an attempt.
  Show(ifHostId.get(), !connected && !connecting);
  Show(ifRoomId.get(), !connected && !connecting);
  if (btnConnect)
    if (auto* t = btnConnect->gameObject().GetComponentInChildren<engine::Text>(true))
      t->SetText(connected ? "Disconnect" : connecting ? "Cancel" : "Connect");
}

void TikTokLiveGameManager::AddRow(engine::ScrollRect* scroll, const services::LiveUser& user, std::string text) {
  engine::GameObject* row = scene().Instantiate(rowPrefab.name);
  if (!row) return;
  if (auto* label = row->GetComponentInChildren<engine::Text>(true)) label->SetText(std::move(text));
  if (scroll && scroll->content) row->transform().SetParent(&scroll->content->transform(), false);
  // Set after the parenting, so the row ends at local scale 1 whatever scale its template has.
  row->transform().SetLocalScale(engine::Vec3(1.0f));
  row->SetActive(true);
  // Scheduled ahead of the early return below, so a row without an avatar expires as well.
  scene().Destroy(row, timeToLive);
  services::LiveStream* live = Wrapper();
  auto* image = row->GetComponentInChildren<engine::Image>(true);
  if (!live || !image || user.profilePicture.empty()) return;
  // The picture may arrive after the row has expired, so the callback holds a checked handle to
  // the image, not a bare pointer. The picture string is copied below for the same reason: `user`
  // is a reference that need not outlive this call.
  engine::Ref<engine::Image> target(image);
  std::string picture = user.profilePicture;
  live->Dispatch([live, target, picture] {
    live->RequestPicture(picture, [target](engine::SpritePtr sprite) {
      // A row gone or hidden by the time its avatar comes keeps its template picture.
      engine::Image* img = target.get();
      if (img && sprite && img->gameObject().activeInHierarchy()) img->sprite = std::move(sprite);
    });
  });
}

void TikTokLiveGameManager::OnJoin(const services::LiveUser& user) {
  AddRow(scrJoin.get(), user, user.uniqueId + " Joined the stream");
}

void TikTokLiveGameManager::OnLike(const services::LiveUser& user, int64_t count) {
  AddRow(scrLike.get(), user, user.uniqueId + " " + std::to_string(count) + "x Liked the stream");
}

// Matches on the object name, which the gift code sets to the sender's nickname. When a viewer has
// several zombies, the first match in the registry's list speaks and the loop ends; a viewer with
// no living zombie gets no output.
void TikTokLiveGameManager::OnComment(const services::LiveUser& user, const std::string& text) {
  // Among the live zombies only: a scene-wide search by name could land on any object a viewer names.
  for (auto* z : ZombieNPC::Enabled(client()))
    if (!z->_isDead && z->gameObject().activeInHierarchy() && z->name() == user.nickname) {
      z->StartSendComment(text);
      return;
    }
}

void TikTokLiveGameManager::OnGift(services::LiveGiftPtr gift) {
  engine::GameObject* go = scene().Instantiate(giftParticle.name, &transform());
  if (!go) return;
  go->transform().SetLocalPosition(engine::Vec3(0.0f));
  // From here the new object follows the gift by itself; the panel keeps no handle to it.
  if (auto* p = go->GetComponent<TikTokLiveParticleGift>()) p->InitGiftParticle(std::move(gift));
  else engine::LogError("TikTokLiveGameManager: giftParticle '{0}' has no TikTokLiveParticleGift", giftParticle.name);
}

void TikTokLiveGameManager::OnDestroy() {
  // -1 means StartUp never added a listener, for instance because there was no button.
  if (btnConnect && clickListener_ >= 0) btnConnect->onClick.RemoveListener(clickListener_);
  subscriptions_.clear();
}

}  // namespace live
