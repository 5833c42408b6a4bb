/*
 * Stores an image as one row-by-row array of 32-bit colours, converting when callers use float
 * colours. The array's length always equals width times height, which the index calculation relies
 * on, so whatever changes the size must replace the array too.
 */
#include "platform/engine/Texture2D.h"

#include <algorithm>

namespace engine {

Texture2D::Texture2D(int w, int h, Color32 fill) {
  Reinitialize(w, h);
  Fill(fill);
}

Color Texture2D::GetPixel(int x, int y) const { return ToColor(GetPixel32(x, y)); }

Color32 Texture2D::GetPixel32(int x, int y) const {
  // Checked per axis, because an x past the right edge would otherwise land in the next row.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

void Texture2D::SetPixel(int x, int y, const Color& c) { SetPixel32(x, y, ToColor32(c)); }

void Texture2D::SetPixel32(int x, int y, Color32 c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[size_t(y) * size_t(width_) + size_t(x)] = c;
}

bool Texture2D::SetPixels32(const std::vector<Color32>& px) {
  // A list of the wrong length is refused whole, leaving the picture as it was.
  if (px.size() != pixels_.size()) return false;
  pixels_ = px;
  return true;
}

std::vector<Color> Texture2D::GetPixels() const {
  std::vector<Color> out;
  out.reserve(pixels_.size());
  for (auto& p : pixels_) out.push_back(ToColor(p));
  return out;
}

bool Texture2D::SetPixels(const std::vector<Color>& px) {
  if (px.size() != pixels_.size()) return false;
  for (size_t i = 0; i < px.size(); ++i) pixels_[i] = ToColor32(px[i]);
  return true;
}

void Texture2D::Fill(Color32 c) { std::fill(pixels_.begin(), pixels_.end(), c); }

// Discards the old picture and leaves every pixel transparent; Resize is the one that keeps the
// content.
void Texture2D::Reinitialize(int w, int h) {
  width_ = std::max(0, w);
  height_ = std::max(0, h);
  pixels_.assign(size_t(width_) * size_t(height_), Color32{0, 0, 0, 0});
}

void Texture2D::Resize(int w, int h) {
  w = std::max(0, w);
  h = std::max(0, h);
  std::vector<Color32> out(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Picks the nearest source pixel without smoothing: going from width 4 to 2, columns 0 and 1
      // read 0 and 2. An empty source yields transparent pixels through GetPixel32.
      int sx = width_ ? x * width_ / w : 0;
      int sy = height_ ? y * height_ / h : 0;
      out[size_t(y) * size_t(w) + size_t(x)] = GetPixel32(sx, sy);
    }
  // The size changes only now, since the loop still reads the old picture through it.
  width_ = w;
  height_ = h;
  pixels_ = std::move(out);
}

std::shared_ptr<Texture2D> Texture2D::Copy() const {
  auto t = std::make_shared<Texture2D>();
  t->name = name;
  t->filterMode = filterMode;
  t->wrapMode = wrapMode;
  t->width_ = width_;
  t->height_ = height_;
  // Copies the pixel array itself, so later drawing on either texture does not affect the other.
  t->pixels_ = pixels_;
  return t;
}

}  // namespace engine
