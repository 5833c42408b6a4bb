#pragma once
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ui.h"

namespace frontend {

// A text that carries both languages: entry 0 English, entry 1 Russian,
// shown by the setting "LanguageIndex".
class SimpleLocalization : public engine::Component {
 public:
  std::vector<std::string> localizedTexts;
  engine::Ref<engine::Text> _textComponent;

  void Start() override;
  void OnDestroy() override;
  void UpdateText();
  // On a switch button's text: the next language of this component's list, for every text.
  void SwitchLanguage();

  static void Fields(engine::FieldTable<SimpleLocalization>& t);
};

// The live texts of the current phone, in the order they started.
class LocalizationManager {
 public:
  LocalizationManager() = delete;
  static void Register(SimpleLocalization& text);
  static void Unregister(SimpleLocalization& text);
  static void SetLanguage(int index);
  static void UpdateAllTexts();
  static std::vector<SimpleLocalization*> localizedTexts();
};

}  // namespace frontend
