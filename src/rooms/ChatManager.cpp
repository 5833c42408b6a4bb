#include "rooms/ChatManager.h"

#include <algorithm>

#include "data/ColorText.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Input.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/TextUnits.h"
#include "platform/engine/Transform.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "rooms/PlayerManager.h"

namespace rooms {

void ChatManager::Fields(engine::FieldTable<ChatManager>& t) {
  t.field("messageDisplay", &ChatManager::messageDisplay)
      .field("chatInputField", &ChatManager::chatInputField)
      .field("chatItemPrefab", &ChatManager::chatItemPrefab)
      .field("content", &ChatManager::content);
}

bool ChatManager::Acceptable(std::string_view message) {
  return !message.empty() && engine::TextUnits(message) <= kMaxMessageUnits;
}

float ChatManager::DisplaySeconds(std::string_view message) { return 2.0f + 0.2f * float(engine::TextUnits(message)); }

bool ChatManager::isOwner() const { return view_ && view_->isMine(); }

void ChatManager::Awake() {
  view_ = GetComponent<net::NetView>();
  if (!view_) {
    engine::LogError("ChatManager on '{0}' has no NetView", name());
    return;
  }
  // Only the character's own player speaks for it.
  view_->registerRpc("DisplayMessage", this, &ChatManager::DisplayMessage, net::SenderRule::ViewOwner);
  view_->registerRpc("CreateChatItem", this, &ChatManager::CreateChatItem, net::SenderRule::ViewOwner);
}

void ChatManager::Start() {
  FindChatLog();
  if (isOwner()) BindField();
}

void ChatManager::FindChatLog() {
  if (!playerManager) playerManager = scene().FindObjectOfType<PlayerManager>();
  if (playerManager && playerManager->contentChat) content = playerManager->contentChat;
}

void ChatManager::BindField() {
  engine::InputField* f = chatInputField.get();
  if (f && boundField_ == f) return;
  UnbindField();
  boundField_ = f;
  // The field outlives the character (a respawn, a rejoin): the listener belongs to this copy.
  if (f) endEditListener_ = f->onEndEdit.AddListener(*this, [this](const std::string& text) { Submit(text); });
}

void ChatManager::Update() {
  if (!isOwner()) return;
  BindField();  // the hub may hand the field over after this copy started (a rejoin)
  if (chatInputField && client().input().GetKeyDown("return")) Submit(chatInputField->text());
}

void ChatManager::OnDisable() {
  if (messageDisplay) messageDisplay->SetText("");
  isMessageDisplayed = false;
  // The listener is tied to this life of the object; a reused copy binds its own.
  UnbindField();
}

void ChatManager::UnbindField() {
  if (boundField_ && endEditListener_) boundField_->onEndEdit.RemoveListener(endEditListener_);
  boundField_ = nullptr;
  endEditListener_ = 0;
}

void ChatManager::Submit(const std::string& text) {
  if (!isOwner() || isMessageDisplayed || !Acceptable(text)) return;
  auto& net = net::Client::For(client());
  std::string color = client().prefs().GetString("NicknameColor", "");
  view_->rpcKeeping(&ChatManager::DisplayMessage, net::Target::AllBuffered, kKeptMessages, text);
  view_->rpcKeeping(&ChatManager::CreateChatItem, net::Target::AllBuffered, kKeptMessages, text, net.nickname(),
                    color);
  if (chatInputField) chatInputField->SetText("");
}

void ChatManager::DisplayMessage(std::string message, const net::MessageInfo& info) {
  if (!Acceptable(message)) {
    engine::LogError("ChatManager: a bubble of {0} text units from actor {1} dropped", engine::TextUnits(message),
                     info.sender);
    return;
  }
  float seconds = DisplaySeconds(message);
  // A replayed bubble shows only for what is left of its time on the shared clock.
  if (net::Client* net = view_ ? view_->netClient() : nullptr) {
    double left = info.sentTime + double(seconds) - net->serverTime();
    if (left <= 0) return;
    seconds = std::min(seconds, float(left));
  }
  if (messageDisplay) messageDisplay->SetText(message);
  isMessageDisplayed = true;
  // The newest message owns the bubble: an older timer must not clear it.
  StopRoutine(hideRoutine_);
  hideRoutine_ = StartRoutine(HideBubble(seconds));
}

engine::Routine ChatManager::HideBubble(float seconds) {
  co_await engine::Wait(seconds);
  if (messageDisplay) messageDisplay->SetText("");
  isMessageDisplayed = false;
}

void ChatManager::CreateChatItem(std::string message, std::string nickname, std::string colorNickname,
                                 const net::MessageInfo& info) {
  if (!Acceptable(message)) {
    engine::LogError("ChatManager: a chat line of {0} text units from actor {1} dropped", engine::TextUnits(message),
                     info.sender);
    return;
  }
  net::Client* net = view_ ? view_->netClient() : nullptr;
  const net::Player* sender = net ? net->player(info.sender) : nullptr;
  if (!sender) {
    engine::LogError("ChatManager: a chat line from actor {0}, who is not in the room, dropped", info.sender);
    return;
  }
  if (nickname != sender->nickname)
    engine::LogWarning("ChatManager: actor {0} signed a chat line as '{1}'; shown as '{2}'", info.sender, nickname,
                       sender->nickname);
  AddLogLine(sender->nickname + ": " + message, colorNickname);
}

void ChatManager::AddLogLine(const std::string& text, const std::string& colorNickname) {
  // A late joiner's copy gets its replayed lines before it has started.
  if (!content) FindChatLog();
  if (!content) {
    engine::LogError("ChatManager on '{0}' has no chat log to write to", name());
    return;
  }
  // Every copy writes into the one log, which keeps its newest lines: once it is
  // full the oldest line becomes the newest (a late joiner's replay of every
  // player's lines comes in one frame).
  engine::Transform& log = content->transform();
  engine::Transform* oldest = nullptr;
  size_t live = 0;
  for (auto* c : log.children())
    if (!c->gameObject().destroyPending()) {
      if (!oldest) oldest = c;
      ++live;
    }
  engine::Text* label = nullptr;
  if (live >= kLogLines && oldest && lineColorKnown_) {
    label = oldest->gameObject().GetComponentInChildren<engine::Text>(true);
    if (label) {
      oldest->SetAsLastSibling();
      label->color = lineColor_;
    }
  }
  if (!label) {
    engine::GameObject* line = scene().Instantiate(chatItemPrefab.name, &log);
    label = line ? line->GetComponentInChildren<engine::Text>(true) : nullptr;
    if (!label) {
      engine::LogError("ChatManager: the chat line template '{0}' has no text", chatItemPrefab.name);
      if (line) scene().Destroy(line);
      return;
    }
    lineColor_ = label->color;
    lineColorKnown_ = true;
    if (live >= kLogLines && oldest) scene().Destroy(&oldest->gameObject());
  }
  label->SetText(text);
  data::ColorText::TryParse(colorNickname, label->color);
}

}  // namespace rooms
