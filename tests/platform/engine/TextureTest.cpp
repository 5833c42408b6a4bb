/*
 * Checks the pixel store behind textures: bounds, bulk setters, copying, scaling, PNG in and out,
 * and a sprite made from a whole texture. Row 0 is the bottom of the picture in memory but a PNG
 * starts at the top, so encoding and loading each turn the rows over. Refused input is reported by
 * a false result and leaves the texture as it was.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>

#include "platform/engine/Log.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/Texture2D.h"

using namespace engine;

namespace {

// Red follows x and green follows y, so swapped axes, flipped rows or mixed channels show up.
// Pixel (1, 2) is {40, 60, 3, 254}. In the 8-wide pattern red wraps at x = 7, where 280 becomes
// 24, which still differs from the other columns.
Texture2D Pattern(int w, int h) {
  Texture2D t(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t.SetPixel32(x, y, {uint8_t(x * 40), uint8_t(y * 30), uint8_t(x + y), uint8_t(255 - x)});
  return t;
}

TEST(TextureTest, PixelAccessOutOfRangeIsHarmless) {
  Texture2D t(4, 3, {1, 2, 3, 4});
  const Color32 clear{0, 0, 0, 0};
  // Both coordinates need their own check. In this 4 by 3 texture (4, 0) would give index 4, which
  // is inside the buffer but is pixel (0, 1).
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {1000000, 1000000}, {-2147483647, 5}}) {
    EXPECT_EQ(t.GetPixel32(x, y), clear);
    EXPECT_EQ(t.GetPixel(x, y), Color::Clear());
    t.SetPixel32(x, y, {9, 9, 9, 9});
    t.SetPixel(x, y, Color::White());
  }
  // Going through the whole buffer shows that no ignored write landed on another pixel.
  for (auto& p : t.GetPixels32()) EXPECT_EQ(p, (Color32{1, 2, 3, 4}));
  t.SetPixel(3, 2, Color(1, 0, 0, 1));
  EXPECT_EQ(t.GetPixel32(3, 2), (Color32{255, 0, 0, 255}));
  EXPECT_EQ(t.GetPixels32().back(), (Color32{255, 0, 0, 255}));  // row 0 first: (3, 2) is the last pixel
}

TEST(TextureTest, BulkSettersRefuseAnotherSize) {
  Texture2D t(2, 2, {5, 5, 5, 5});
  // The texture has four pixels, so a list of three is too short and the list of five below too
  // long.
  EXPECT_FALSE(t.SetPixels32(std::vector<Color32>(3)));
  EXPECT_FALSE(t.SetPixels(std::vector<Color>(5)));
  EXPECT_EQ(t.GetPixel32(0, 0), (Color32{5, 5, 5, 5}));
  EXPECT_TRUE(t.SetPixels(std::vector<Color>(4, Color(0, 0, 1, 1))));
  EXPECT_EQ(t.GetPixel32(1, 1), (Color32{0, 0, 255, 255}));
  EXPECT_EQ(t.GetPixels().size(), 4u);
}

TEST(TextureTest, CopyIsIndependentAndResizeScales) {
  Texture2D t = Pattern(4, 4);
  t.filterMode = FilterMode::Point;
  auto c = t.Copy();
  c->SetPixel32(0, 0, {1, 1, 1, 1});
  EXPECT_NE(t.GetPixel32(0, 0), c->GetPixel32(0, 0));
  EXPECT_EQ(c->filterMode, FilterMode::Point);
  Texture2D big = Pattern(2, 2);
  big.Resize(4, 4);
  EXPECT_EQ(big.width(), 4);
  // Doubling the size makes (3, 3) fall in source pixel (1, 1), and (1, 0) in (0, 0).
  EXPECT_EQ(big.GetPixel32(3, 3), Pattern(2, 2).GetPixel32(1, 1));
  EXPECT_EQ(big.GetPixel32(1, 0), Pattern(2, 2).GetPixel32(0, 0));
}

TEST(TextureTest, PngRoundTripKeepsEveryPixelAndRowOrder) {
  Texture2D t = Pattern(5, 3);
  std::vector<uint8_t> png = t.EncodeToPNG();
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  Texture2D back;
  ASSERT_TRUE(back.LoadImage(png));
  EXPECT_EQ(back.width(), 5);
  EXPECT_EQ(back.height(), 3);
  EXPECT_EQ(back.GetPixels32(), t.GetPixels32());
  // The file's first row is the top of the picture.
  png_image img;
  std::memset(&img, 0, sizeof img);
  // libpng's simplified reader needs a zeroed struct with the version set before the header is
  // read.
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&img, png.data(), png.size()));
  // Must come before PNG_IMAGE_SIZE, which works out the buffer size from the format.
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rows(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rows.data(), 0, nullptr));
  // With three rows, y = 2 is the top one. Its green is 60 where row 0 has 0, so a missing flip
  // would be caught.
  Color32 topLeft = t.GetPixel32(0, 2);
  EXPECT_EQ(rows[0], topLeft.r);
  EXPECT_EQ(rows[1], topLeft.g);
  // An empty texture encodes to nothing.
  EXPECT_TRUE(Texture2D().EncodeToPNG().empty());
}

TEST(TextureTest, BrokenOrOversizedPngIsRefusedAndChangesNothing) {
  Texture2D src = Pattern(8, 8);
  std::vector<uint8_t> png = src.EncodeToPNG();
  Texture2D t(2, 2, {7, 7, 7, 7});
  auto unchanged = [&] {
    EXPECT_EQ(t.width(), 2);
    EXPECT_EQ(t.GetPixel32(1, 1), (Color32{7, 7, 7, 7}));
  };
  // Every cut that loses image data (anything before the closing 12-byte chunk).
  for (size_t cut = 0; cut + 12 < png.size(); ++cut) {
    // The loop adds 12 to cut and does not subtract it from the size, because an unsigned
    // subtraction would wrap on a very short file.
    std::vector<uint8_t> part(png.begin(), png.begin() + long(cut));
    EXPECT_FALSE(t.LoadImage(part)) << "cut at " << cut;
    unchanged();
  }
  std::vector<uint8_t> garbage(200, 0xAB);
  EXPECT_FALSE(t.LoadImage(garbage));
  unchanged();
  // Larger than allowed by side or by pixel count.
  EXPECT_FALSE(t.LoadImage(png, 7));
  unchanged();
  // The picture has 8 * 8 = 64 pixels, one more than allowed here. The limits are inclusive: 8 and
  // 64 are accepted below.
  EXPECT_FALSE(t.LoadImage(png, 4096, 63));
  unchanged();
  EXPECT_TRUE(t.LoadImage(png, 8, 64));
  EXPECT_EQ(t.GetPixels32(), src.GetPixels32());
}

TEST(TextureTest, SpriteFromWholeTexture) {
  auto tex = std::make_shared<Texture2D>(32, 16);
  tex->name = "Default";
  auto s = Sprite::FromTexture(tex);
  EXPECT_EQ(s->name, "Default");
  EXPECT_EQ(s->rect.width, 32);
  EXPECT_EQ(s->rect.height, 16);
  // 32 pixels become 0.32 units, which is 100 pixels to a unit.
  EXPECT_FLOAT_EQ(s->size().x, 0.32f);
  EXPECT_EQ(s->pivot, Vec2(0.5f, 0.5f));
}

}  // namespace
