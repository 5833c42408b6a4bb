/*
 * Holds an on/off state that starts off; SetIsOnWithoutNotify writes the field alone, while
 * SetIsOn is the other way to change it.
 */
#pragma once
#include "platform/engine/Fields.h"
#include "platform/engine/UiEvent.h"
#include "platform/engine/ui/Selectable.h"
#include "platform/engine/ui/UiBindings.h"

namespace engine {

class Toggle : public Selectable {
 public:
  UiEvent<bool> onValueChanged;
  bool isOn() const { return isOn_; }
  void SetIsOn(bool on);
  void SetIsOnWithoutNotify(bool on) { isOn_ = on; }
  static void Fields(FieldTable<Toggle>& t);

 private:
  bool isOn_ = false;
};

}  // namespace engine
