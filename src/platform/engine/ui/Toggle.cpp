/*
 * An on/off state that notifies after the new value is stored, and only when it differs.
 */
#include "platform/engine/ui/Toggle.h"

namespace engine {

void Toggle::SetIsOn(bool on) {
  if (on == isOn_) return;
  isOn_ = on;
  onValueChanged.Invoke(isOn_);
}

void Toggle::Fields(FieldTable<Toggle>& t) {
  t.field("interactable", &Toggle::interactable).field("isOn", &Toggle::isOn_).field("onValueChanged", &Toggle::onValueChanged);
}

}  // namespace engine
