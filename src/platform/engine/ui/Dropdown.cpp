/*
 * Keeps the chosen index within the option list and reports changes made through SetValue.
 */
#include "platform/engine/ui/Dropdown.h"

namespace engine {

// With 3 options, 7 becomes 2 and -1 becomes 0. An empty list gives 0.
int Dropdown::Constrain(int v) const {
  if (options.empty()) return 0;
  if (v < 0) return 0;
  if (v >= int(options.size())) return int(options.size()) - 1;
  return v;
}

void Dropdown::SetValue(int v) {
  int c = Constrain(v);
  if (c == value_) return;
  value_ = c;
  onValueChanged.Invoke(value_);
}

void Dropdown::SetValueWithoutNotify(int v) { value_ = Constrain(v); }

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
  for (auto& t : texts) options.push_back({t, nullptr});
}

// Resets the choice without notifying listeners.
void Dropdown::ClearOptions() {
  options.clear();
  value_ = 0;
}

std::string Dropdown::captionText() const {
  // Checks the range itself, since the public option list can shrink after a value was set.
  return value_ >= 0 && value_ < int(options.size()) ? options[size_t(value_)].text : "";
}

void Dropdown::Fields(FieldTable<Dropdown>& t) {
  t.field("interactable", &Dropdown::interactable)
      .field("options", &Dropdown::options)
      .field("value", &Dropdown::value_)
      .field("onValueChanged", &Dropdown::onValueChanged);
}

}  // namespace engine
