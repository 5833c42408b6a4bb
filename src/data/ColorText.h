#pragma once
#include <string>
#include <string_view>

#include "platform/engine/Color.h"

namespace data {

// Colours that are stored or sent travel as hexadecimal text without "#":
// six digits (RGB, what the garage and the wardrobe write) or eight (alpha
// last, what cars send to other players).
class ColorText {
 public:
  ColorText() = delete;

  // What an absent colour text stands for: white.
  static constexpr const char* kDefault = "FFFFFF";

  // Upper-case text: "FF8000" and "FF8000FF".
  static std::string ToRGB(const engine::Color& c);
  static std::string ToRGBA(const engine::Color& c);

  // The text, or kDefault when it is empty (a null or absent colour text).
  static std::string_view OrDefault(std::string_view text) { return text.empty() ? std::string_view(kDefault) : text; }
  // Reads "#" + text as an HTML colour. False, with `color` left as it was,
  // when that is not a colour (an empty text included: see OrDefault).
  static bool TryParse(std::string_view text, engine::Color& color);
  // The parsed colour, or `fallback` when the text is not a colour.
  static engine::Color ParseOr(std::string_view text, engine::Color fallback);

  // The material property of colour slot `slot` (from 0): "_ColorB1", "_ColorB2", ...
  static std::string MaterialProperty(int slot);
};

}  // namespace data
