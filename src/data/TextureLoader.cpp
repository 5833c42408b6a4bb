/*
 * Fetches textures as tasks, from a url, from a cloud storage path or for an account's graffiti.
 * Each route leads into the simpler one: LoadGraffitiOf turns the id into an object name,
 * LoadTextureFromCloud asks storage for its url, and DownloadTexture sends the request. The
 * failures handled here are logged and resolve the task with null, so callers must test the
 * texture.
 */
#include "data/TextureLoader.h"

#include "data/WebRequestExtensions.h"
#include "platform/backend/AccessRules.h"
#include "platform/backend/Storage.h"
#include "platform/engine/Log.h"

namespace data {

TextureLoader::TextureTask TextureLoader::DownloadTexture(std::string url) {
  backend::Promise<engine::TexturePtr> promise;
  auto request = web::WebRequest::GetTexture(std::move(url));
  request->maxResponseBytes = kMaxDownloadBytes;
  request->maxTextureSide = kMaxSide;
  // Widened before multiplying, so the product is computed in 64 bits.
  request->maxTexturePixels = int64_t(kMaxSide) * kMaxSide;
  auto sent = WebRequestExtensions::SendWebRequestAsync(request);
  // The callback holds its own copies of promise, task and request, because this method may return
  // before the answer arrives.
  sent.onDone([promise, sent, request]() mutable {
    if (sent.failed()) {
      engine::LogError("{0}", sent.error().message);
      return promise.resolve(nullptr);
    }
    // A data-processing error (not an image, too large) is a failure too, not a texture.
    if (request->result() != web::Result::Success || !request->texture()) {
      engine::LogError("{0}", request->error());
      return promise.resolve(nullptr);
    }
    promise.resolve(request->texture());
  });
  return promise.task();
}

TextureLoader::TextureTask TextureLoader::LoadTextureFromCloud(std::string path) {
  backend::Promise<engine::TexturePtr> promise;
  auto address = backend::Storage::instance().downloadUrl(std::move(path));
  address.onDone([promise, address]() mutable {
    if (address.failed()) {
      engine::LogError("Ошибка при загрузке текстуры: {0}", address.error().message);
      return promise.resolve(nullptr);
    }
    auto download = DownloadTexture(address.result());
    // DownloadTexture resolves with null instead of failing, so its result is passed on without a
    // failed() check.
    download.onDone([promise, download]() mutable { promise.resolve(download.result()); });
  });
  return promise.task();
}

std::optional<std::string> TextureLoader::GraffitiObjectName(const std::string& userId) {
  // An id that fails the account check gets no name, so LoadGraffitiOf sends no request for it.
  if (!backend::AccessRules::IsAccountId(userId)) return std::nullopt;
  return backend::AccessRules::GraffitiObjectName(userId);
}

TextureLoader::TextureTask TextureLoader::LoadGraffitiOf(const std::string& userId) {
  auto name = GraffitiObjectName(userId);
  if (!name) {
    engine::LogError("Ошибка при загрузке текстуры: недопустимый идентификатор аккаунта.");
    backend::Promise<engine::TexturePtr> promise;
    // Resolved before it is returned, so a caller handles a bad id just like a failed download.
    promise.resolve(nullptr);
    return promise.task();
  }
  return LoadTextureFromCloud(*name);
}

}  // namespace data
