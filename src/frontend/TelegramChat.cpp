/*
 * Runs the menu's chat: lines come in over a websocket and go out as single POSTs. Start leads to
 * FirstFrame, which settles the dependency status and then connects. Received messages are cut
 * into lines off the main thread and queued, and Append shows them on the main thread. Sending
 * checks the status and the account first, and its refusals appear as red lines in the same chat.
 */
#include "frontend/TelegramChat.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "data/CloudDataManager.h"
#include "frontend/MainThreadDispatcher.h"
#include "platform/backend/Auth.h"
#include "platform/backend/Utf8.h"
#include "platform/engine/Client.h"
#include "platform/engine/Json.h"
#include "platform/engine/Log.h"
#include "platform/web/WebRequest.h"

namespace frontend {

namespace {
std::string Setting(const char* name, const char* def) {
  const char* v = std::getenv(name);
  return v && *v ? v : def;
}
// The variable holds a path, and the result is that file's content. A file that can't be opened
// gives the same empty string as an unset variable.
std::string FileSetting(const char* name) {
  const char* path = std::getenv(name);
  if (!path || !*path) return "";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

// These four are read from the environment once, during static initialization; a variable changed
// later has no effect.
std::string TelegramChat::ServerUrl = Setting("CITYGAME_CHAT_WS", "ws://127.0.0.1:8765/ws-chat");
std::string TelegramChat::ApiUrl = Setting("CITYGAME_CHAT_API", "http://127.0.0.1:8765/send-message");
int64_t TelegramChat::ChatID = std::strtoll(Setting("CITYGAME_CHAT_ID", "-1").c_str(), nullptr, 10);
std::string TelegramChat::TrustedCaPem = FileSetting("CITYGAME_CHAT_CA");

void TelegramChat::Fields(engine::FieldTable<TelegramChat>& t) {
  t.field("chatText", &TelegramChat::chatText)
      .field("messageInput", &TelegramChat::messageInput)
      .field("sendButton", &TelegramChat::sendButton)
      .field("loadingSlider", &TelegramChat::loadingSlider)
      .method("OnSendButtonClicked", &TelegramChat::OnSendButtonClicked);
}

// The repair comes first because the cut below relies on well-formed characters. The loop body
// runs at least once, so an empty message still makes one empty line.
std::vector<std::string> TelegramChat::Lines(const std::string& message) {
  std::string text = backend::RepairUtf8(message);
  std::vector<std::string> out;
  size_t at = 0;
  do {
    // With 4095 ASCII bytes followed by a two-byte letter, the limit of 4096 lands on the letter's
    // second byte; the cut steps back to 4095 and the letter opens the next line.
    size_t end = std::min(text.size(), at + kMaxLineBytes);
    // Back up to the start of a character: continuation bytes are 10xxxxxx.
    while (end < text.size() && end > at && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    out.push_back(text.substr(at, end - at));
    at = end;
  } while (at < text.size());
  return out;
}

std::string TelegramChat::Body(int64_t chatId, const std::string& text) {
  engine::Json body = engine::Json::object();
  body["chat_id"] = chatId;
  body["text"] = text;
  // The replace handler substitutes invalid UTF-8 where the default would throw.
  return body.dump(-1, ' ', false, engine::Json::error_handler_t::replace);
}

void TelegramChat::Start() {
  if (!chatText.get()) {
    engine::LogError("TelegramChat: no chat text widget is assigned");
    return;
  }
  StartRoutine(FirstFrame());
}

engine::Routine TelegramChat::FirstFrame() {
  if (auto* slider = loadingSlider.get()) slider->SetActive(false);
  MainThreadDispatcher::Instance();  // made here, on the main thread, before any receive
  if (!dependencyStatusSet) {
    auto t = co_await backend::checkDependencies();
    // Tested again because the account component may have set the status during the wait; its
    // answer then wins.
    if (!dependencyStatusSet) dependencyStatus = t.failed() ? backend::DepStatus::Unavailable : t.result();
  }
  co_await ConnectWebSocket();
}

engine::Routine TelegramChat::ConnectWebSocket() {
  web::WebSocket::Options o;
  o.extraCaPem = TrustedCaPem;
  webSocket = std::make_unique<web::WebSocket>(o);
  engine::LogMessage("🔄 Подключение к WebSocket...");
  auto t = co_await webSocket->Connect(ServerUrl);
  if (t.failed()) {
    engine::LogError("Ошибка WebSocket: {0}", t.error().message);
    co_return;
  }
  // A Connect that reports no error is not enough: receiving starts only on a socket that is still
  // open.
  if (webSocket->state() != web::WebSocket::State::Open) {
    engine::LogError("Не удалось подключиться к WebSocket!");
    co_return;
  }
  engine::LogMessage("✅ Подключено к WebSocket");
  // The receive loop runs on the web thread and only ever touches the queue.
  std::shared_ptr<engine::Inbox> queue = MainThreadDispatcher::Instance()->queue();
  engine::Ref<TelegramChat> self = this;
  // Both callbacks hold the queue itself and a Ref to the chat, never a bare this. The Ref is
  // tested inside the queued action, on the main thread, so a line that arrives after the chat is
  // gone is dropped.
  webSocket->StartReceiving(
      [queue, self](std::string message) {
        for (std::string& line : Lines(message))
          queue->Enqueue([self, line = std::move(line)] {
            if (auto* chat = self.get()) chat->Append(line);
          });
      },
      [queue, self](std::string error) {
        if (error.empty()) return;  // closed by the relay: the chat just goes quiet
        queue->Enqueue([self, error] {
          if (self.get()) engine::LogError("Ошибка WebSocket: {0}", error);
        });
      });
}

void TelegramChat::OnDestroy() { webSocket.reset(); }

// Keeps the newest 200 lines and rebuilds the whole text from them: the 201st line pushes out the
// first. Error lines count too.
void TelegramChat::Append(const std::string& line) {
  lines_.push_back(line + "\n");
  while (lines_.size() > kKeptLines) lines_.pop_front();
  std::string all;
  for (auto& l : lines_) all += l;
  if (auto* t = chatText.get()) t->SetText(std::move(all));
}

void TelegramChat::ShowErrorMessage(const std::string& message) { Append("<color=#FF0000>" + message + "</color>"); }

// The nickname from the preferences is only a fallback for an account without a display name.
std::string TelegramChat::SenderName(const backend::User& user) {
  // The relay passes a line on only under the account's own display name.
  if (user.displayName && !user.displayName->empty()) return *user.displayName;
  engine::LogError("TelegramChat: the account has no display name; the relay will refuse the line");
  return client().prefs().GetString("NickName", "Игрок");
}

// The checks run from the service to the account to its verified mail, and the first that fails
// explains itself in the chat. An empty input is ignored silently.
void TelegramChat::OnSendButtonClicked() {
  if (dependencyStatus != backend::DepStatus::Available) {
    ShowErrorMessage("Сервер чата недоступен: не удалось инициализировать сервисы. Попробуйте позже.");
    return;
  }
  auto* cloud = data::CloudDataManager::instance();
  if (!cloud || !cloud->user || cloud->user->uid.empty()) {
    ShowErrorMessage("Для отправки сообщений войдите в аккаунт!");
    return;
  }
  if (!cloud->user->emailVerified) {
    ShowErrorMessage("Подтвердите вашу почту, чтобы отправлять сообщения!");
    return;
  }
  auto* input = messageInput.get();
  if (!input || input->text().empty()) return;
  StartRoutine(SendMessageToServer(SenderName(*cloud->user) + ": " + input->text()));
  // Cleared at once, without waiting for the POST; the routine already has its own copy of the
  // text.
  input->SetText("");
}

// The message is taken by value because the routine outlives the caller's temporary string across
// its waits.
engine::Routine TelegramChat::SendMessageToServer(std::string message) {
  if (auto* slider = loadingSlider.get()) slider->SetActive(true);
  // The relay takes a text only with the sender's proof of identity.
  auto token = co_await backend::Auth::instance().idToken();
  if (token.failed()) {
    engine::LogError("TelegramChat: no id token for the message ({0})", token.error().message);
  } else {
    auto req = web::WebRequest::Post(ApiUrl, Body(ChatID, message), "application/json");
    req->SetRequestHeader("Authorization", "Bearer " + token.result());
    req->extraCaPem = TrustedCaPem;
    req->timeout = 15;
    req->maxResponseBytes = 64 * 1024;
    req->SendWebRequest();
    co_await *req;
  }
  // Looked up afresh, since the object may have been destroyed during the waits. Both the failed
  // token and the finished request reach this line, so the indicator never stays on after either.
  if (auto* slider = loadingSlider.get()) slider->SetActive(false);
}

}  // namespace frontend
