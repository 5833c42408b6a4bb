#pragma once
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Event.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Log.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ui.h"

namespace frontend {

// The game's log on screen: the last lines, coloured by level, while enabled.
// Entries written on other threads arrive on the main thread with the next frame.
class ConsoleLogger : public engine::Component {
 public:
  engine::Ref<engine::Text> logText;  // optional; rich text
  std::vector<std::string> logLines;  // oldest first
  int maxLogLines = 50;

  void OnEnable() override;
  void OnDisable() override;

  void HandleLog(const std::string& logString, const std::string& stackTrace, engine::LogLevel type);
  // Puts the shown text, markup included, on the clipboard.
  void CopyText();

  // "red" for errors, assertions and exceptions, "yellow" for warnings, else "white".
  static const char* ColorOf(engine::LogLevel type);

  static void Fields(engine::FieldTable<ConsoleLogger>& t);

 private:
  engine::Subscription subscription_;
};

}  // namespace frontend
