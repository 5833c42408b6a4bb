#include "platform/engine/ui/InputField.h"

namespace engine {

static std::string CutToCodePoints(const std::string& s, int limit) {
  if (limit <= 0) return s;
  int count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == limit) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

void InputField::SetText(std::string t) {
  t = CutToCodePoints(t, characterLimit);
  if (t == text_) return;
  text_ = std::move(t);
  onValueChanged.Invoke(text_);
}

void InputField::SetTextWithoutNotify(std::string t) { text_ = CutToCodePoints(t, characterLimit); }

void InputField::Fields(FieldTable<InputField>& t) {
  t.field("interactable", &InputField::interactable)
      .field("characterLimit", &InputField::characterLimit)
      .field("text", &InputField::text_)
      .field("onValueChanged", &InputField::onValueChanged)
      .field("onEndEdit", &InputField::onEndEdit);
}

}  // namespace engine
