#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Color.h"

namespace engine {

// How a texture is sampled; kept as data for the game's copies (nothing samples
// with filtering here: the software renderer always picks the nearest texel).
enum class FilterMode { Point, Bilinear, Trilinear };
enum class TextureWrapMode { Repeat, Clamp, Mirror, MirrorOnce };

// RGBA8 pixels, row 0 at the bottom (as textures are addressed in the game).
class Texture2D {
 public:
  Texture2D() = default;
  Texture2D(int width, int height, Color32 fill = {0, 0, 0, 0});

  int width() const { return width_; }
  int height() const { return height_; }
  std::string name;
  FilterMode filterMode = FilterMode::Bilinear;
  TextureWrapMode wrapMode = TextureWrapMode::Repeat;

  // Out-of-range reads give clear black; out-of-range writes are ignored.
  Color GetPixel(int x, int y) const;
  void SetPixel(int x, int y, const Color& c);
  Color32 GetPixel32(int x, int y) const;
  void SetPixel32(int x, int y, Color32 c);
  const std::vector<Color32>& GetPixels32() const { return pixels_; }
  std::vector<Color32>& pixels() { return pixels_; }
  bool SetPixels32(const std::vector<Color32>& px);  // false when the size differs
  // Row by row from the bottom, as floats.
  std::vector<Color> GetPixels() const;
  bool SetPixels(const std::vector<Color>& px);  // false when the size differs
  void Fill(Color32 c);
  // New size, cleared pixels.
  void Reinitialize(int width, int height);
  // New size, pixels scaled (nearest).
  void Resize(int width, int height);
  std::shared_ptr<Texture2D> Copy() const;
  void Apply() {}  // pixels are always current

  // PNG: decoding refuses images above the given side length or pixel count.
  std::vector<uint8_t> EncodeToPNG() const;
  bool LoadImage(const std::vector<uint8_t>& png, int maxSide = 4096, int64_t maxPixels = 16 * 1024 * 1024);

 private:
  int width_ = 0, height_ = 0;
  std::vector<Color32> pixels_;
};

using TexturePtr = std::shared_ptr<Texture2D>;

}  // namespace engine
