#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct Color32;

// Linear RGBA, each channel 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  bool operator==(const Color&) const = default;
  Color operator*(float k) const { return {r * k, g * k, b * k, a * k}; }
  Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }

  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
  static constexpr Color Red() { return {1, 0, 0, 1}; }
  static constexpr Color Green() { return {0, 1, 0, 1}; }
  static constexpr Color Blue() { return {0, 0, 1, 1}; }
  static constexpr Color Yellow() { return {1, 0.92156863f, 0.015686275f, 1}; }
  static Color Lerp(const Color& a, const Color& b, float t);
  // Equal within the engine's colour tolerance: the squared channel differences sum below 1e-10.
  static bool Approximately(const Color& a, const Color& b);
  // The largest of r, g and b.
  float maxColorComponent() const { return r > g ? (r > b ? r : b) : (g > b ? g : b); }
};

// 8-bit RGBA as stored in textures.
struct Color32 {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color32&) const = default;
};

Color32 ToColor32(const Color& c);
Color ToColor(const Color32& c);

// Hue, saturation and value in 0..1; hue wraps (1 is red again). Alpha is not
// part of HSV: HSVToRGB gives alpha 1. Non-finite input reads as 0.
void RGBToHSV(const Color& c, float& h, float& s, float& v);
// hdr false clamps s and v to 0..1 first.
Color HSVToRGB(float h, float s, float v, bool hdr = true);

// "#RGB", "#RRGGBB", "#RGBA", "#RRGGBBAA" and the named colours ("red", "white", ...).
// Returns false and leaves `out` as it was when the text is not a colour.
bool TryParseHtmlString(std::string_view text, Color& out);
// Upper-case hex without "#": "FF8000" and "FF8000FF"; channels are clamped to 0..1
// and rounded to the nearest step of 1/255 (non-finite reads as 0).
std::string ToHtmlStringRGB(const Color& c);
std::string ToHtmlStringRGBA(const Color& c);

}  // namespace engine
