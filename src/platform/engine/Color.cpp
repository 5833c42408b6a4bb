/*
 * Converts colours between float channels, bytes, HSV and HTML-style text. Byte and hex output
 * share one helper that clamps and rounds, so a channel has the same 0..255 value in both. The
 * functions keep no state besides constant tables, and the parser writes its result only once the
 * whole text has been accepted.
 */
#include "platform/engine/Color.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace engine {

Color Color::Lerp(const Color& a, const Color& b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

bool Color::Approximately(const Color& a, const Color& b) {
  float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b, da = a.a - b.a;
  return dr * dr + dg * dg + db * db + da * da < 1e-10f;
}

static float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Finite runs first because a NaN passes through std::clamp unchanged and has no integer value. It
// also means that infinity becomes 0, not 255. An input of 0.5 gives lround(127.5) = 128.
static uint8_t To8(float v) { return uint8_t(std::lround(std::clamp(Finite(v), 0.0f, 1.0f) * 255.0f)); }

Color32 ToColor32(const Color& c) { return {To8(c.r), To8(c.g), To8(c.b), To8(c.a)}; }
Color ToColor(const Color32& c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

void RGBToHSV(const Color& in, float& h, float& s, float& v) {
  Color c(Finite(in.r), Finite(in.g), Finite(in.b));
  float mx = std::max({c.r, c.g, c.b});
  float mn = std::min({c.r, c.g, c.b});
  float d = mx - mn;
  v = mx;
  s = mx > 0 ? d / mx : 0.0f;
  // A grey has no hue, and the divisions below would be by zero, so hue is set to 0.
  if (d <= 0) {
    h = 0;
    return;
  }
  // Hue is counted in sixths of the circle: 0 at red, 2 at green, 4 at blue, plus an offset from
  // the other two channels. For (1, 0, 0.5) red is largest and the offset is -0.5, so 6 is added
  // to keep it positive: 5.5 / 6 is about 0.917.
  float hh;
  if (mx == c.r)
    hh = (c.g - c.b) / d + (c.g < c.b ? 6.0f : 0.0f);
  else if (mx == c.g)
    hh = (c.b - c.r) / d + 2.0f;
  else
    hh = (c.r - c.g) / d + 4.0f;
  h = hh / 6.0f;
}

Color HSVToRGB(float h, float s, float v, bool hdr) {
  // NaN would reach an int conversion below.
  h = Finite(h);
  s = Finite(s);
  v = Finite(v);
  h = h - std::floor(h);
  if (!hdr) {
    s = std::clamp(s, 0.0f, 1.0f);
    v = std::clamp(v, 0.0f, 1.0f);
  }
  float f = h * 6.0f;
  // A tiny negative hue such as -1e-9 wraps to exactly 1.0f, which makes f equal to 6. The
  // remainder turns that into case 0, red, where it would otherwise land in the default case.
  int i = int(std::floor(f)) % 6;
  float frac = f - std::floor(f);
  float p = v * (1 - s), q = v * (1 - s * frac), t = v * (1 - s * (1 - frac));
  switch (i) {
    case 0: return {v, t, p, 1};
    case 1: return {q, v, p, 1};
    case 2: return {p, v, t, 1};
    case 3: return {p, q, v, 1};
    case 4: return {t, p, v, 1};
    default: return {v, p, q, 1};
  }
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool TryParseHtmlString(std::string_view text, Color& out) {
  if (text.empty()) return false;
  if (text[0] == '#') {
    std::string_view hex = text.substr(1);
    size_t n = hex.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return false;
    int d[8];
    for (size_t i = 0; i < n; ++i)
      if ((d[i] = HexDigit(hex[i])) < 0) return false;
    float ch[4] = {1, 1, 1, 1};
    if (n <= 4) {
      // Multiplying by 17 repeats the digit, as d * 16 + d does: "8" gives 136, the same as "88".
      // A channel the text leaves out, such as alpha, keeps its 1.
      for (size_t i = 0; i < n; ++i) ch[i] = float(d[i] * 17) / 255.0f;
    } else {
      for (size_t i = 0; i < n / 2; ++i) ch[i] = float(d[2 * i] * 16 + d[2 * i + 1]) / 255.0f;
    }
    out = {ch[0], ch[1], ch[2], ch[3]};
    return true;
  }
  struct Named {
    const char* name;
    Color c;
  };
  static const Named kNamed[] = {
      {"red", {1, 0, 0, 1}},           {"cyan", {0, 1, 1, 1}},          {"blue", {0, 0, 1, 1}},
      {"darkblue", {0, 0, 160 / 255.0f, 1}}, {"lightblue", {173 / 255.0f, 216 / 255.0f, 230 / 255.0f, 1}},
      {"purple", {128 / 255.0f, 0, 128 / 255.0f, 1}}, {"yellow", {1, 1, 0, 1}}, {"lime", {0, 1, 0, 1}},
      {"fuchsia", {1, 0, 1, 1}},       {"magenta", {1, 0, 1, 1}},      {"white", {1, 1, 1, 1}},
      {"silver", {192 / 255.0f, 192 / 255.0f, 192 / 255.0f, 1}}, {"grey", {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}},
      {"gray", {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}}, {"black", {0, 0, 0, 1}},
      {"orange", {1, 165 / 255.0f, 0, 1}}, {"brown", {165 / 255.0f, 42 / 255.0f, 42 / 255.0f, 1}},
      {"maroon", {128 / 255.0f, 0, 0, 1}}, {"green", {0, 128 / 255.0f, 0, 1}},
      {"olive", {128 / 255.0f, 128 / 255.0f, 0, 1}}, {"navy", {0, 0, 128 / 255.0f, 1}},
      {"teal", {0, 128 / 255.0f, 128 / 255.0f, 1}}, {"aqua", {0, 1, 1, 1}},
  };
  std::string lower;
  for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
  for (auto& n : kNamed)
    if (lower == n.name) {
      out = n.c;
      return true;
    }
  return false;
}

static void Hex2(std::string& s, float v) {
  static const char* kHex = "0123456789ABCDEF";
  uint8_t b = To8(v);
  s += kHex[b >> 4];
  s += kHex[b & 15];
}

std::string ToHtmlStringRGB(const Color& c) {
  std::string s;
  Hex2(s, c.r);
  Hex2(s, c.g);
  Hex2(s, c.b);
  return s;
}

std::string ToHtmlStringRGBA(const Color& c) {
  std::string s = ToHtmlStringRGB(c);
  Hex2(s, c.a);
  return s;
}

}  // namespace engine
