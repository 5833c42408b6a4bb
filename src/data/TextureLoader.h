#pragma once
#include <optional>
#include <string>

#include "platform/backend/Task.h"
#include "platform/engine/Texture2D.h"

namespace data {

// Fetches a stored image (a player's graffiti, "Default.png") as a texture:
// the storage gives a short-lived download address, the HTTP client fetches
// it. Every failure (missing object, storage or network error, HTTP error, data
// that is not an image within the caps) is logged and gives a null texture.
class TextureLoader {
 public:
  TextureLoader() = delete;
  using TextureTask = backend::Task<engine::TexturePtr>;

  static constexpr size_t kMaxDownloadBytes = 4 * 1024 * 1024;
  static constexpr int kMaxSide = 2048;

  static TextureTask LoadTextureFromCloud(std::string path);
  static TextureTask DownloadTexture(std::string url);

  // "graffities_" + id + ".png" for an account id from anywhere (another
  // player's included); nothing for a text that is not an account id.
  static std::optional<std::string> GraffitiObjectName(const std::string& userId);
  // LoadTextureFromCloud of that name; null at once (logged) for a bad id.
  static TextureTask LoadGraffitiOf(const std::string& userId);
};

}  // namespace data
