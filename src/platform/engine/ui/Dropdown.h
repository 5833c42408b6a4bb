/*
 * A choice from a list, stored as an index rather than as the option itself, so reordering the
 * options changes what is selected.
 */
#pragma once
#include <string>
#include <vector>

#include "platform/engine/Fields.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/UiEvent.h"
#include "platform/engine/ui/Selectable.h"
#include "platform/engine/ui/UiBindings.h"

namespace engine {

class Dropdown : public Selectable {
 public:
  struct OptionData {
    std::string text;
    SpritePtr image;
    static void Fields(FieldTable<OptionData>& t) { t.field("text", &OptionData::text).field("image", &OptionData::image); }
  };
  // Editing this directly leaves the stored index as it is.
  std::vector<OptionData> options;
  UiEvent<int> onValueChanged;
  int value() const { return value_; }
  // Clamped to the options; notifies only on a real change.
  void SetValue(int v);
  // Same clamping as SetValue, but listeners hear nothing.
  void SetValueWithoutNotify(int v);
  void AddOptions(const std::vector<std::string>& texts);
  void ClearOptions();
  // Nothing to refresh: captionText() looks the text up on each call.
  void RefreshShownValue() {}
  std::string captionText() const;
  static void Fields(FieldTable<Dropdown>& t);

 private:
  int value_ = 0;
  int Constrain(int v) const;
};

}  // namespace engine
