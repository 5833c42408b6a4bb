/*
 * Converts between engine colours and the text form, leaving the work to the engine's HTML colour
 * routines.
 */
#include "data/ColorText.h"

namespace data {

std::string ColorText::ToRGB(const engine::Color& c) { return engine::ToHtmlStringRGB(c); }

std::string ColorText::ToRGBA(const engine::Color& c) { return engine::ToHtmlStringRGBA(c); }

bool ColorText::TryParse(std::string_view text, engine::Color& color) {
  std::string html = "#";
  html += text;
  return engine::TryParseHtmlString(html, color);
}

engine::Color ColorText::ParseOr(std::string_view text, engine::Color fallback) {
  // The by-value fallback doubles as the output, so a failed parse returns it unchanged.
  TryParse(text, fallback);
  return fallback;
}

std::string ColorText::MaterialProperty(int slot) { return "_ColorB" + std::to_string(slot + 1); }

}  // namespace data
