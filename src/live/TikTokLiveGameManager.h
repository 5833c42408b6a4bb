#pragma once
// The streamer's live-stream panel: connects the phone's viewer feed by the
// host's account name or by a room id, shows the connection's state, scrolls
// a short-lived row for each join and like, hands every gift to a new gift
// object and every comment to the commenter's zombie.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Event.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Ui.h"
#include "platform/services/LiveStream.h"

namespace live {

class TikTokLiveGameManager : public engine::Component {
 public:
  float timeToLive = 3;
  engine::Ref<engine::ScrollRect> scrJoin, scrLike, scrGift, scrComment;
  engine::Ref<engine::Text> txtStatusTitle, txtStatusHostId;
  engine::Ref<engine::InputField> ifHostId, ifRoomId;
  engine::Ref<engine::Button> btnConnect;
  engine::TemplateRef rowPrefab;
  engine::TemplateRef giftParticle;
  engine::TemplateRef giftUnitPrefab;

  static void Fields(engine::FieldTable<TikTokLiveGameManager>& t);

  void Start() override;
  void OnDestroy() override;

  void OnClick_ConnectButton();
  void UpdateStatus();
  // The button's text as shown.
  std::string buttonText() const;

 private:
  engine::Routine StartUp();
  engine::Routine StatusLater();
  void OnJoin(const services::LiveUser& user);
  void OnLike(const services::LiveUser& user, int64_t count);
  void OnComment(const services::LiveUser& user, const std::string& text);
  void OnGift(services::LiveGiftPtr gift);
  void AddRow(engine::ScrollRect* scroll, const services::LiveUser& user, std::string text);
  services::LiveStream* Wrapper() const;

  int clickListener_ = -1;
  std::vector<engine::Subscription> subscriptions_;
  engine::RoutineHandle startUp_, statusLater_;
};

}  // namespace live
