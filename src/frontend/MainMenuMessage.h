#pragma once
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Ui.h"

namespace frontend {

// The message of the day: the remote configuration's "main_menu_message",
// fetched anew each time the menu opens.
class MainMenuMessage : public engine::Component {
 public:
  engine::Ref<engine::Text> messageText;

  void Start() override;
  void FetchMessage();

  // A literal backslash and "n" in the stored text start a new line.
  static std::string WithLineBreaks(std::string text);

  static void Fields(engine::FieldTable<MainMenuMessage>& t);

 private:
  engine::Routine StartRoutine_();
  engine::Routine FetchRoutine();
};

}  // namespace frontend
