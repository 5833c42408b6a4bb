/*
 * Tests colour conversion to and from hue, saturation and value, and to and from HTML text, along
 * with approximate comparison. Most checks send a colour through a conversion and compare every
 * channel, alpha included, within a small tolerance. Others fix the edges: hue wrapping, values
 * out of range or not finite, and text that must be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/engine/Color.h"

using namespace engine;

namespace {

void ExpectNear(const Color& a, const Color& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.r, b.r, eps);
  EXPECT_NEAR(a.g, b.g, eps);
  EXPECT_NEAR(a.b, b.b, eps);
  EXPECT_NEAR(a.a, b.a, eps);
}

TEST(ColorTest, HsvRoundTrips) {
  // Greys, black and white are included because they have no hue of their own, yet must come back
  // unchanged.
  const Color cases[] = {{1, 0, 0},       {0, 1, 0},       {0, 0, 1},   {1, 1, 0},          {0, 1, 1},
                         {1, 0, 1},       {0.2f, 0.4f, 0.6f}, {0.9f, 0.1f, 0.3f}, {0.5f, 0.5f, 0.5f},
                         {0, 0, 0},       {1, 1, 1},       {0.3f, 0.2f, 0.1f}};
  for (const Color& c : cases) {
    float h, s, v;
    RGBToHSV(c, h, s, v);
    EXPECT_GE(h, 0.0f);
    // Hue is a fraction of a full turn and stays below 1, so red has the single value 0.
    EXPECT_LT(h, 1.0f);
    ExpectNear(HSVToRGB(h, s, v), c);
  }
}

TEST(ColorTest, HsvKnownValuesAndWrap) {
  float h, s, v;
  RGBToHSV(Color(0, 0, 1), h, s, v);
  // Blue lies at 240 of 360 degrees, which is 2/3.
  EXPECT_NEAR(h, 2.0f / 3.0f, 1e-6f);
  EXPECT_EQ(s, 1.0f);
  EXPECT_EQ(v, 1.0f);
  // The graffiti brush starts at h = s = v = 1: opaque red, hue 1 wrapping to 0.
  ExpectNear(HSVToRGB(1, 1, 1), Color::Red());
  // A negative hue wraps round as well: -1/3 becomes 2/3, which is blue.
  ExpectNear(HSVToRGB(-1.0f / 3.0f, 1, 1), Color(0, 0, 1));
  // With no saturation the hue has no effect, and the result is a grey of the given value.
  ExpectNear(HSVToRGB(0.5f, 0, 0.25f), Color(0.25f, 0.25f, 0.25f));
  // hdr off clamps value and saturation; on keeps them.
  ExpectNear(HSVToRGB(0, 2, 2, false), Color::Red());
  EXPECT_EQ(HSVToRGB(0, 0, 2, true).r, 2.0f);
  // Nonsense in, a colour out (no undefined arithmetic).
  float nan = std::numeric_limits<float>::quiet_NaN();
  Color c = HSVToRGB(nan, nan, nan);
  EXPECT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b));
}

TEST(ColorTest, ParsesEveryHtmlForm) {
  // Short forms double each digit, so 8 becomes 0x88, and a form without alpha means opaque. Names
  // match in either case.
  struct Case {
    const char* text;
    Color want;
  } cases[] = {
      {"#F00", {1, 0, 0, 1}},
      {"#0f08", {0, 1, 0, 0x88 / 255.0f}},
      {"#FF8000", {1, 0x80 / 255.0f, 0, 1}},
      {"#ff800080", {1, 0x80 / 255.0f, 0, 0x80 / 255.0f}},
      {"#FFFFFF", {1, 1, 1, 1}},
      {"#00000000", {0, 0, 0, 0}},
      {"red", {1, 0, 0, 1}},
      {"White", {1, 1, 1, 1}},
      {"grey", {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}},
  };
  for (auto& c : cases) {
    // The starting colour equals none of the expected ones, so a parse that reports success
    // without writing is caught.
    Color out(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_TRUE(TryParseHtmlString(c.text, out)) << c.text;
    ExpectNear(out, c.want);
  }
}

TEST(ColorTest, RefusalsLeaveTheColourUnchanged) {
  // The list covers wrong lengths, a missing hash sign, digits that are not hexadecimal, a minus
  // sign and stray spaces at either end.
  const char* bad[] = {"",         "#",       "#1",       "#12",     "#12345",  "#1234567", "#123456789",
                       "FFFFFF",   "#GGGGGG", "# FFFFFF", "#FFFFFF ", " red",    "reddish",  "#-12345"};
  const Color before(0.1f, 0.2f, 0.3f, 0.4f);
  for (const char* t : bad) {
    Color c = before;
    EXPECT_FALSE(TryParseHtmlString(t, c)) << "'" << t << "'";
    // Exact equality: a refusal may not leave even one channel half written.
    EXPECT_EQ(c, before) << "'" << t << "'";
  }
}

TEST(ColorTest, HexOutIsUpperCaseAndRoundsTrips) {
  // Channels are rounded, not cut off: 0.5 * 255 = 127.5 becomes 128, or 80 in hexadecimal, and
  // 0.25 * 255 = 63.75 becomes 64, or 40.
  EXPECT_EQ(ToHtmlStringRGB(Color(1, 0.5f, 0, 0.25f)), "FF8000");
  EXPECT_EQ(ToHtmlStringRGBA(Color(1, 0.5f, 0, 0.25f)), "FF800040");
  EXPECT_EQ(ToHtmlStringRGBA(Color(0xAB / 255.0f, 0xCD / 255.0f, 0xEF / 255.0f, 1)), "ABCDEFFF");
  // Out of range and non-finite channels are clamped, never garbage.
  EXPECT_EQ(ToHtmlStringRGB(Color(2, -1, std::numeric_limits<float>::quiet_NaN())), "FF0000");
  // Text out, colour back: the form the garage writes and the car sync sends.
  Color c(0.2f, 0.4f, 0.6f, 0.8f), back;
  ASSERT_TRUE(TryParseHtmlString("#" + ToHtmlStringRGBA(c), back));
  // Eight bits per channel allow an error of at most half a step, hence this tolerance.
  ExpectNear(back, c, 0.5f / 255.0f);
}

TEST(ColorTest, ApproximatelyUsesTheEngineTolerance) {
  Color a(0.5f, 0.5f, 0.5f, 1);
  // The two offsets, 5e-6 and 2e-5, enclose the tolerance from below and above.
  EXPECT_TRUE(Color::Approximately(a, Color(0.5f + 5e-6f, 0.5f, 0.5f, 1)));
  EXPECT_FALSE(Color::Approximately(a, Color(0.5f + 2e-5f, 0.5f, 0.5f, 1)));
  // Alpha is compared as well, not only the visible channels.
  EXPECT_FALSE(Color::Approximately(a, Color(0.5f, 0.5f, 0.5f, 0.99f)));
}

}  // namespace
