#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/Session.h"
#include "platform/backend/User.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ui.h"
#include "platform/web/WebSocket.h"

namespace frontend {

// The menu's community chat through our relay: one websocket whose every
// message becomes a line of the chat (handed over by the main-thread queue),
// and a POST per message sent. Only a verified account may send; the POST
// carries its id token, which the relay checks.
class TelegramChat : public engine::Component {
 public:
  // Settings: CITYGAME_CHAT_WS, CITYGAME_CHAT_API, CITYGAME_CHAT_ID; CITYGAME_CHAT_CA names a PEM file
  // trusted besides the system's roots.
  static std::string ServerUrl;
  static std::string ApiUrl;
  static int64_t ChatID;
  static std::string TrustedCaPem;

  engine::Ref<engine::Text> chatText;
  engine::Ref<engine::InputField> messageInput;
  engine::Ref<engine::Button> sendButton;
  engine::Ref<engine::GameObject> loadingSlider;
  // The account component's dependency check; this chat runs the check itself when nobody sets it.
  backend::DepStatus dependencyStatus = backend::DepStatus::Unavailable;
  bool dependencyStatusSet = false;
  std::unique_ptr<web::WebSocket> webSocket;

  static constexpr size_t kMaxLineBytes = 4096;  // a longer message is split at character boundaries
  static constexpr size_t kKeptLines = 200;

  void Start() override;
  void OnDestroy() override;
  engine::Routine ConnectWebSocket();
  void OnSendButtonClicked();
  void ShowErrorMessage(const std::string& message);
  engine::Routine SendMessageToServer(std::string message);
  // The name a line is sent under: the signed-in account's display name.
  std::string SenderName(const backend::User& user);

  // A received message as chat lines: broken UTF-8 mended, long ones cut between characters.
  static std::vector<std::string> Lines(const std::string& message);
  // The POST's body: {"chat_id":N,"text":"..."}, compact, UTF-8 unescaped.
  static std::string Body(int64_t chatId, const std::string& text);

  static void Fields(engine::FieldTable<TelegramChat>& t);

 private:
  void Append(const std::string& line);
  engine::Routine FirstFrame();

  std::deque<std::string> lines_;
};

}  // namespace frontend
