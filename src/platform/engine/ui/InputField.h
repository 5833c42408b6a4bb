#pragma once
#include <string>

#include "platform/engine/Fields.h"
#include "platform/engine/UiEvent.h"
#include "platform/engine/ui/Selectable.h"
#include "platform/engine/ui/UiBindings.h"

namespace engine {

class InputField : public Selectable {
 public:
  int characterLimit = 0;  // 0: none
  UiEvent<const std::string&> onValueChanged;
  UiEvent<const std::string&> onEndEdit;
  const std::string& text() const { return text_; }
  // Typing: cut to the character limit (in code points), notifies on change.
  void SetText(std::string t);
  void SetTextWithoutNotify(std::string t);
  // The player leaves the field.
  void EndEdit() { onEndEdit.Invoke(text_); }
  static void Fields(FieldTable<InputField>& t);

 private:
  std::string text_;
};

}  // namespace engine
