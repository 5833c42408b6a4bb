/*
 * Subscribes to the client's log while enabled, wraps each message in a colour tag for its level,
 * and redraws the whole text from the lines kept. The stack trace is dropped. Lines are stored
 * even when no text is attached, and disabling leaves them in place.
 */
#include "frontend/ConsoleLogger.h"

#include "platform/engine/Client.h"

namespace frontend {

void ConsoleLogger::OnEnable() {
  subscription_ = client().log().OnMessage(
      [this](const std::string& message, const std::string& stackTrace, engine::LogLevel level) {
        HandleLog(message, stackTrace, level);
      });
}

void ConsoleLogger::OnDisable() { subscription_.Reset(); }

const char* ConsoleLogger::ColorOf(engine::LogLevel type) {
  switch (type) {
    case engine::LogLevel::Error:
    case engine::LogLevel::Assert:
    case engine::LogLevel::Exception:
      return "red";
    case engine::LogLevel::Warning:
      return "yellow";
    case engine::LogLevel::Message:
      return "white";
  }
  return "white";
}

void ConsoleLogger::HandleLog(const std::string& logString, const std::string& /*stackTrace*/, engine::LogLevel type) {
  logLines.push_back(std::string("<color=") + ColorOf(type) + ">" + logString + "</color>");
  // A negative limit counts as 0, since converting it straight to size_t would give a huge cap.
  // With a cap of 50 and 51 lines, one goes from the front; a cap of 0 empties the list.
  size_t cap = maxLogLines > 0 ? size_t(maxLogLines) : 0;
  if (logLines.size() > cap) logLines.erase(logLines.begin(), logLines.begin() + long(logLines.size() - cap));
  if (engine::Text* t = logText.get()) {
    std::string joined;
    for (size_t i = 0; i < logLines.size(); ++i) {
      if (i) joined += '\n';
      joined += logLines[i];
    }
    t->SetText(std::move(joined));
  }
}

void ConsoleLogger::CopyText() {
  if (engine::Text* t = logText.get()) client().app().clipboard = t->text;
}

void ConsoleLogger::Fields(engine::FieldTable<ConsoleLogger>& t) {
  t.field("logText", &ConsoleLogger::logText).field("maxLogLines", &ConsoleLogger::maxLogLines);
}

}  // namespace frontend
