/*
 * Shows a remotely configured message in the menu once the backend's dependency check passes.
 * Start runs the check, then FetchMessage starts a second routine that fetches, activates and
 * reads the value in that order. If the check fails, the text is left untouched.
 */
#include "frontend/MainMenuMessage.h"

#include "platform/backend/Backend.h"
#include "platform/engine/Log.h"

namespace frontend {

void MainMenuMessage::Fields(engine::FieldTable<MainMenuMessage>& t) {
  t.field("messageText", &MainMenuMessage::messageText).method("FetchMessage", &MainMenuMessage::FetchMessage);
}

void MainMenuMessage::Start() { StartRoutine(StartRoutine_()); }

engine::Routine MainMenuMessage::StartRoutine_() {
  auto pending1 = backend::checkDependencies();
  auto check = co_await std::move(pending1);
  // The result is read only on success; a failed check counts as Unavailable.
  backend::DepStatus status = check.succeeded() ? check.result() : backend::DepStatus::Unavailable;
  if (status != backend::DepStatus::Available) {
    engine::LogError("MainMenuMessage: the backend is not initialised ({0}); the message of the day stays as it is",
                     backend::DepStatusName(status));
    co_return;
  }
  FetchMessage();
}

void MainMenuMessage::FetchMessage() { StartRoutine(FetchRoutine()); }

engine::Routine MainMenuMessage::FetchRoutine() {
  backend::RemoteConfig& config = backend::RemoteConfig::instance();
  // Always from the server; a failed fetch still shows the last activated value.
  auto pending2 = config.fetch(0);
  auto fetched = co_await std::move(pending2);
  if (fetched.failed()) engine::LogWarning("MainMenuMessage: the remote configuration was not fetched: {0}", fetched.error().message);
  auto pending3 = config.activate();
  // Awaited before the read below, so that getString sees the values just fetched.
  co_await std::move(pending3);
  std::string text = WithLineBreaks(config.getString("main_menu_message"));
  if (messageText) messageText->SetText(text);
}

std::string MainMenuMessage::WithLineBreaks(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Turns a typed backslash and n into one line break, so the four characters a\nb become three.
    // A backslash before anything else, or at the very end, is copied as it is.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace frontend
