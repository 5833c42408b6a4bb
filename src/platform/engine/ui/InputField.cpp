/*
 * Holds the field's text, cutting it to the character limit before storing or comparing it.
 */
#include "platform/engine/ui/InputField.h"

#include "platform/engine/TextUnits.h"

namespace engine {

// Cut to the limit as the engine counts text, never through a character.
static std::string CutToLimit(const std::string& s, int limit) {
  // Zero or a negative limit means no limit.
  if (limit <= 0) return s;
  return s.substr(0, TextUnitsPrefix(s, limit));
}

void InputField::SetText(std::string t) {
  t = CutToLimit(t, characterLimit);
  // Compared after the cut: with limit 3 and "abc" held, typing "abcd" yields "abc" again and no
  // notification.
  if (t == text_) return;
  text_ = std::move(t);
  onValueChanged.Invoke(text_);
}

void InputField::SetTextWithoutNotify(std::string t) { text_ = CutToLimit(t, characterLimit); }

void InputField::Fields(FieldTable<InputField>& t) {
  t.field("interactable", &InputField::interactable)
      .field("characterLimit", &InputField::characterLimit)
      .field("text", &InputField::text_)
      .field("onValueChanged", &InputField::onValueChanged)
      .field("onEndEdit", &InputField::onEndEdit);
}

}  // namespace engine
