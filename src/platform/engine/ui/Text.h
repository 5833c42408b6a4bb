/*
 * Holds a label's string and style as plain state. Setting the text raises no event, unlike
 * InputField.
 */
#pragma once
#include <string>

#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"

namespace engine {

class Text : public Component {
 public:
  std::string text;
  Color color = Color::White();
  int fontSize = 14;
  bool richText = true;
  void SetText(std::string t) { text = std::move(t); }
  static void Fields(FieldTable<Text>& t) {
    t.field("text", &Text::text).field("color", &Text::color).field("fontSize", &Text::fontSize).field("richText", &Text::richText);
  }
};

}  // namespace engine
