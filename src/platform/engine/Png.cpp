// PNG encode and decode of Texture2D through libpng's simplified API.
#include <png.h>

#include <cstring>
#include <string>

#include "platform/engine/Log.h"
#include "platform/engine/Texture2D.h"

namespace engine {

// Flips the rows into a temporary buffer, compresses that and trims the result to the bytes
// written. An image without area, or a failure in libpng, gives an empty vector.
std::vector<uint8_t> Texture2D::EncodeToPNG() const {
  std::vector<uint8_t> out;
  if (width_ <= 0 || height_ <= 0) return out;
  png_image img;
  // libpng expects the struct zeroed and its version set before the first call.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(width_);
  img.height = png_uint_32(height_);
  img.format = PNG_FORMAT_RGBA;
  // Rows are stored bottom first; a PNG is written top first.
  std::vector<uint8_t> rows(size_t(width_) * size_t(height_) * 4);
  // With height 3, stored row 0 becomes written row 2. rows is indexed by byte and pixels_ by
  // pixel, so only one side has the factor 4.
  for (int y = 0; y < height_; ++y)
    std::memcpy(&rows[size_t(height_ - 1 - y) * size_t(width_) * 4], &pixels_[size_t(y) * size_t(width_)],
                size_t(width_) * 4);
  // One pass into a buffer of the largest possible size: asking for the size first compresses twice.
  out.resize(PNG_IMAGE_PNG_SIZE_MAX(img));
  // Holds the buffer's capacity going in and the number of bytes written coming out.
  png_alloc_size_t size = out.size();
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, rows.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// Reads the header first, so that the size limits are tested before any pixel buffer is allocated.
// The texture keeps its old content on every refusal, since it is touched only after the whole
// decode has succeeded.
bool Texture2D::LoadImage(const std::vector<uint8_t>& png, int maxSide, int64_t maxPixels) {
  if (png.size() < 8) {
    LogWarning("Image refused: {0} bytes are too few for a PNG", int64_t(png.size()));
    return false;
  }
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) {
    LogWarning("Image refused: not a readable PNG ({0})", std::string(img.message));
    png_image_free(&img);
    return false;
  }
  if (img.width == 0 || img.height == 0 || img.width > png_uint_32(maxSide) || img.height > png_uint_32(maxSide) ||
      int64_t(img.width) * int64_t(img.height) > maxPixels) {
    LogWarning("Image of {0}x{1} refused: larger than allowed", int64_t(img.width), int64_t(img.height));
    png_image_free(&img);
    return false;
  }
  // Makes libpng convert to four 8-bit channels; it must be set before PNG_IMAGE_SIZE, which
  // depends on the format.
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rows(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rows.data(), 0, nullptr)) {
    LogWarning("Image refused: broken PNG data ({0})", std::string(img.message));
    png_image_free(&img);
    return false;
  }
  int w = int(img.width), h = int(img.height);
  Reinitialize(w, h);
  for (int y = 0; y < h; ++y)
    std::memcpy(&pixels_[size_t(y) * size_t(w)], &rows[size_t(h - 1 - y) * size_t(w) * 4], size_t(w) * 4);
  return true;
}

}  // namespace engine
