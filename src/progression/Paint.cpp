/*
 * Runs a pixel-painting editor over a canvas texture, with a balance of pixels that strokes spend
 * and erasing gives back. Update turns the pointer into a canvas pixel and stamps the brush there;
 * both brush shapes go through PaintPixel, which does the charging. Start sets up the canvas, then
 * loads the profile and the player's own picture from the cloud. SwitchGraffiti browses the
 * purchased entries, of which the first is edited on the canvas and the others are shown from a
 * separate texture. Saving uploads the canvas, if list entry 0 is the one shown, before the
 * profile is written.
 */
#include "progression/Paint.h"

#include <algorithm>
#include <cmath>

#include "data/CloudDataManager.h"
#include "data/CloudSave.h"
#include "data/TextureLoader.h"
#include "platform/backend/Storage.h"
#include "platform/engine/Client.h"
#include "platform/engine/Input.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/Transform.h"
#include "progression/CustomisationSave.h"
#include "progression/HsvSliders.h"

namespace progression {

namespace {

// Any non-zero alpha counts as painted, so even a barely visible pixel takes one from the balance.
bool Painted(const engine::Color32& c) { return c.a > 0; }

}  // namespace

void Paint::Fields(engine::FieldTable<Paint>& t) {
  t.field("_textureSize", &Paint::_textureSize)
      .field("_customTexture", &Paint::_customTexture)
      .field("_texture", &Paint::_texture)
      .field("_material", &Paint::_material)
      .field("_camera", &Paint::_camera)
      .field("_color", &Paint::_color)
      .field("_brushSize", &Paint::_brushSize)
      .field("_isSquare", &Paint::_isSquare)
      .field("_isEraser", &Paint::_isEraser)
      .field("paintingImage", &Paint::paintingImage)
      .field("content", &Paint::content)
      .field("_isTouch", &Paint::_isTouch)
      .field("scrollRect", &Paint::scrollRect)
      .field("scrollRectTransform", &Paint::scrollRectTransform)
      .field("colorImage", &Paint::colorImage)
      .field("brushSizeText", &Paint::brushSizeText)
      .field("circleSprite", &Paint::circleSprite)
      .field("squareSprite", &Paint::squareSprite)
      .field("playerData", &Paint::playerData)
      .field("pixelCountText", &Paint::pixelCountText)
      .field("graffitiNameText", &Paint::graffitiNameText)
      .field("paintObjects", &Paint::paintObjects)
      .field("graffitiSpriteImages", &Paint::graffitiSpriteImages)
      .field("_hue", &Paint::_hue)
      .field("_saturation", &Paint::_saturation)
      .field("_value", &Paint::_value)
      .field("_alpha", &Paint::_alpha)
      .field("fallbackGraffitiObject", &Paint::fallbackGraffitiObject)
      .method("SetEraser", &Paint::SetEraser)
      .method("SetPencil", &Paint::SetPencil)
      .method("SetFinger", &Paint::SetFinger)
      .method("SetQuad", &Paint::SetQuad)
      .method("SetHue", &Paint::SetHue)
      .method("SetSaturation", &Paint::SetSaturation)
      .method("SetValue", &Paint::SetValue)
      .method("SetAlpha", &Paint::SetAlpha)
      .method("SetBrushSize", &Paint::SetBrushSize)
      .method("TouchImage", &Paint::TouchImage)
      .method("ClearTexture", &Paint::ClearTexture)
      .method("ChangeSizeImage", &Paint::ChangeSizeImage)
      .method("SwitchGraffiti", &Paint::SwitchGraffiti)
      .method("SaveTexture", &Paint::SaveTexture)
      .method("UsePixels", &Paint::UsePixels);
}

// ---- set-up -----------------------------------------------------------------------

void Paint::InitTexture() {
  if (_textureSize <= 0) {
    engine::LogWarning("Paint: размер холста {0} недопустим; берём 128.", _textureSize);
    _textureSize = 128;
  }
  if (!_customTexture) _customTexture = std::make_shared<engine::Texture2D>(_textureSize, _textureSize);
  else if (_customTexture->width() != _textureSize) _customTexture->Resize(_textureSize, _textureSize);
  _customTexture->wrapMode = _textureWrapMode;
  _customTexture->filterMode = _filterMode;
  if (_material) _material->SetMainTexture(_customTexture);
  _customTexture->Apply();
}

// The canvas has to exist before the image is pointed at it, and the load comes last because it
// writes into that canvas.
void Paint::Start() {
  if (!playerData) playerData = data::PlayerData::instance();
  InitTexture();
  if (auto* img = paintingImage.get()) {
    img->texture = _customTexture;
    if (img->material) img->material->SetMainTexture(_customTexture);
  }
  UpdateBrushColor();
  if (auto* t = brushSizeText.get()) t->SetText(std::to_string(_brushSize));
  ApplyScrolling();
  StartRoutine(StartLoadTexture());
}

// ---- brush and tools ----------------------------------------------------------------

void Paint::UpdateBrushColor() {
  // The components are kept apart from the mixed colour, so a hue set while the brush is grey or
  // black is remembered and shows once saturation or value rises. Alpha is put in afterwards, as
  // the conversion takes only the other three.
  _color = engine::HSVToRGB(_hue, _saturation, _value);
  _color.a = _alpha;
  for (auto& img : colorImage)
    if (auto* p = img.get()) p->color = _color;
}

void Paint::SetHue(float hue) {
  _hue = hue;
  UpdateBrushColor();
}
void Paint::SetSaturation(float saturation) {
  _saturation = saturation;
  UpdateBrushColor();
}
void Paint::SetValue(float value) {
  _value = value;
  UpdateBrushColor();
}
void Paint::SetAlpha(float alpha) {
  _alpha = alpha;
  UpdateBrushColor();
}

void Paint::SetBrushSize(float size) {
  if (!std::isfinite(size)) return;
  _brushSize = int(std::nearbyint(size));  // halves go to the even neighbour
  if (auto* t = brushSizeText.get()) t->SetText(std::to_string(_brushSize));
}

void Paint::SetQuad(bool _isQuad) {
  _isSquare = _isQuad;
  ShowObject(squareSprite, _isQuad);
  ShowObject(circleSprite, !_isQuad);
}

// Eraser and finger exclude each other because every case sets both flags. _isTouch both stops
// Update from painting and lets the view scroll, hence ApplyScrolling at the end.
void Paint::SetTool(PaintTool tool) {
  switch (tool) {
    case PaintTool::Eraser:
      _isEraser = true;
      _isTouch = false;
      break;
    case PaintTool::Pencil:
      _isEraser = false;
      _isTouch = false;
      break;
    case PaintTool::Finger:
      _isEraser = false;
      _isTouch = true;
      break;
  }
  ApplyScrolling();
}

void Paint::SetEraser(bool isOn) {
  if (isOn) SetTool(PaintTool::Eraser);
}
void Paint::SetPencil(bool isOn) {
  if (isOn) SetTool(PaintTool::Pencil);
}
void Paint::SetFinger(bool isOn) {
  if (isOn) SetTool(PaintTool::Finger);
}

void Paint::ApplyScrolling() {
  if (auto* s = scrollRect.get()) s->horizontal = s->vertical = _isTouch;
}

void Paint::TouchImage(bool isTouching) { _touchImage = isTouching; }

void Paint::UsePixels(int amount) { localAvailablePixels = std::max(localAvailablePixels - amount, 0); }

void Paint::UpdatePixelCount() {
  if (auto* t = pixelCountText.get()) t->SetText("Available Pixels: " + std::to_string(localAvailablePixels));
}

// ---- painting -------------------------------------------------------------------

void Paint::Update() {
  if (_isTouch || !_touchImage) return;
  auto* img = paintingImage.get();
  if (!img || !_customTexture) return;
  auto* rt = img->GetComponent<engine::RectTransform>();
  if (!rt) return;
  const engine::Input& in = client().input();
  const engine::Vec2 screen = in.touchCount() > 0 ? in.GetTouch(0).position : in.mousePosition();
  engine::Vec2 local;
  if (!engine::ScreenPointToLocalPointInRectangle(*rt, screen, _camera.get(), local)) return;
  const engine::Rect r = rt->rect();
  if (r.width <= 0 || r.height <= 0) return;
  // The pointer is measured from the rectangle's own origin and scaled to canvas pixels: with x
  // -256, width 512 and a canvas 128 wide, local 0 gives 256 / 512 * 128 = 64.
  const float fx = (local.x - r.x) / r.width * float(_customTexture->width());
  const float fy = (local.y - r.y) / r.height * float(_customTexture->height());
  // The bound keeps the conversion to int in range; the exact canvas bounds are tested after it.
  if (!std::isfinite(fx) || !std::isfinite(fy) || std::abs(fx) > 1e6f || std::abs(fy) > 1e6f) return;
  const int x = int(std::trunc(fx)), y = int(std::trunc(fy));
  if (x < 0 || y < 0 || x >= _customTexture->width() || y >= _customTexture->height()) return;
  StampAt(x, y);
  _customTexture->Apply();
}

void Paint::StampAt(int x, int y) {
  if (!_customTexture) return;
  // A false result means the balance ran out during the stamp; PaintPixel has then already applied
  // the texture and refreshed the counter.
  const bool ranToEnd = _isSquare ? DrawQuad(x, y) : DrawCircle(x, y);
  if (ranToEnd) {
    _customTexture->Apply();
    UpdatePixelCount();
  }
}

// Writes one pixel and settles its cost; false tells the brush to stop. The eraser ignores the
// target, works with an empty balance and returns one pixel for each painted one it clears. The
// pencil needs a positive balance even to recolour a painted pixel.
bool Paint::PaintPixel(engine::Color32& pixel, const engine::Color& before, const engine::Color& target) {
  if (_isEraser) {
    if (Painted(pixel)) {
      pixel = {0, 0, 0, 0};
      ++localAvailablePixels;
    }
    return true;
  }
  if (localAvailablePixels <= 0) {
    engine::LogMessage("Недостаточно пикселей для рисования");
    _customTexture->Apply();
    UpdatePixelCount();
    return false;
  }
  if (engine::Color::Approximately(target, before)) return true;
  // With a balance of 10, painting a clear pixel adds 0 - 1 and leaves 9, while recolouring a
  // painted one adds 1 - 1 and leaves 10.
  const engine::Color32 now = engine::ToColor32(target);
  // What the pixel costs follows what it holds after the write: a fresh pixel
  // left clear costs nothing, a painted one cleared gives its pixel back.
  localAvailablePixels += int(Painted(pixel)) - int(Painted(now));
  pixel = now;
  return true;
}

// Stamps a square around the hit pixel, reaching one pixel further to the low side for even sizes:
// size 4 at 10 covers 8 to 11, size 5 covers 8 to 12. The brush colour, alpha included, replaces
// what was there without blending.
bool Paint::DrawQuad(int rayX, int rayY) {
  engine::Texture2D& canvas = *_customTexture;
  auto& px = canvas.pixels();
  const int w = canvas.width(), h = canvas.height();
  const int size = _brushSize;
  for (int i = 0; i < size; ++i) {
    const int py = rayY + i - size / 2;
    if (py < 0 || py >= h) continue;
    for (int j = 0; j < size; ++j) {
      const int x = rayX + j - size / 2;
      if (x < 0 || x >= w) continue;
      engine::Color32& p = px[size_t(py) * size_t(w) + size_t(x)];
      if (!PaintPixel(p, engine::ToColor(p), _color)) return false;
    }
  }
  return true;
}

bool Paint::DrawCircle(int rayX, int rayY) {
  engine::Texture2D& canvas = *_customTexture;
  auto& px = canvas.pixels();
  const int w = canvas.width(), h = canvas.height();
  const int size = _brushSize;
  const int r = size / 2;
  // The radius is cut by half a pixel: size 10 gives r 5 and a limit of 20.25, so offset (4, 2)
  // with 20 is painted and (4, 3) with 25 is not. Sizes 1 to 3 paint a single pixel.
  const float limit = (float(r) - 0.5f) * (float(r) - 0.5f);
  const float t = std::clamp(_color.a, 0.0f, 1.0f);
  for (int i = 0; i < size; ++i) {
    const int py = rayY + i - r;
    if (py < 0 || py >= h) continue;
    for (int j = 0; j < size; ++j) {
      if (float((j - r) * (j - r) + (i - r) * (i - r)) >= limit) continue;
      const int x = rayX + j - r;
      // Off the canvas there is nothing to paint, and nothing to charge.
      if (x < 0 || x >= w) continue;
      engine::Color32& p = px[size_t(py) * size_t(w) + size_t(x)];
      const engine::Color old = engine::ToColor(p);
      // Alpha is blended like the other channels: a brush alpha of 0.5 over a clear pixel gives 0
      // + 0.5 * 0.5 = 0.25.
      const engine::Color target{old.r + (_color.r - old.r) * t, old.g + (_color.g - old.g) * t,
                                 old.b + (_color.b - old.b) * t, old.a + (_color.a - old.a) * t};
      if (!PaintPixel(p, old, target)) return false;
    }
  }
  return true;
}

int Paint::CountUsedPixels(const engine::Texture2D* texture) {
  if (!texture) return 0;
  int n = 0;
  for (const auto& p : texture->GetPixels32()) n += Painted(p) ? 1 : 0;
  return n;
}

// The painted pixels are counted while they are wiped, since their alpha is gone afterwards: a
// canvas with 120 painted pixels gives 120 back.
void Paint::ClearTexture() {
  if (!_customTexture) return;
  int freed = 0;
  for (auto& p : _customTexture->pixels()) {
    if (Painted(p)) ++freed;
    p = {0, 0, 0, 0};
  }
  localAvailablePixels += freed;
  _customTexture->Apply();
  UpdatePixelCount();
  engine::LogMessage("Текстура очищена. Возвращено {0} пикселей.", freed);
}

void Paint::ChangeSizeImage(float newScale) {
  auto* c = content.get();
  if (!c) return;
  if (!(newScale > 0) || !std::isfinite(newScale)) {
    engine::LogWarning("Paint: масштаб {0} недопустим; масштаб не изменён.", newScale);
    return;
  }
  const engine::Vec3 p = c->localPosition();
  const engine::Vec3 o = c->localScale();
  const engine::Vec2 before = scrollRectTransform ? scrollRectTransform->size : engine::Vec2(0);
  // Depth stays 1 so the content's transform can still be inverted for the pointer.
  c->SetLocalScale({newScale, newScale, 1});
  const engine::Vec2 after = scrollRectTransform ? scrollRectTransform->size : engine::Vec2(0);
  // Scales the position along with the content. With the view size unchanged at 500, position 100
  // going from scale 1 to 2 gives 100 + 1 * (100 / 500 * 500) = 200. A zero old scale or view size
  // would divide by zero, so the position is then kept.
  auto shift = [](float pos, float old, float s, float w, float w2) {
    if (!(old > 0) || !(w > 0)) return pos;
    return pos + (s / old - 1) * (pos / w * w2);
  };
  c->SetLocalPosition({shift(p.x, o.x, newScale, before.x, after.x), shift(p.y, o.y, newScale, before.y, after.y), 0});
}

// ---- browsing -------------------------------------------------------------------

int Paint::OwnedPosition(int index) const {
  // Turns a list index into a position among the purchased entries: with entries 0, 2 and 5
  // purchased, index 5 gives 2. An entry that is not purchased, or an index outside the list,
  // gives 0.
  if (!playerData) return 0;
  int pos = 0;
  for (int i = 0; i < int(playerData->graffiti.size()); ++i) {
    if (!playerData->graffiti[size_t(i)].isPurchased) continue;
    if (i == index) return pos;
    ++pos;
  }
  return 0;
}

// Steps through the purchased entries and shows the one landed on; a direction of 0 shows the
// current one again, which is how the load presents its result. currentGraffitiIndex counts
// purchased entries, while graffitiIndex is the index into the whole list that saving uses.
void Paint::SwitchGraffiti(int direction) {
  if (!playerData || playerData->graffiti.empty()) {
    engine::LogWarning("No graffiti available.");
    return;
  }
  auto& list = playerData->graffiti;
  std::vector<int> owned;
  for (int i = 0; i < int(list.size()); ++i)
    if (list[size_t(i)].isPurchased) owned.push_back(i);
  if (owned.empty()) {
    engine::LogWarning("No purchased graffiti available.");
    return;
  }
  const int count = int(owned.size());
  // Past either end the index wraps to the other: with three entries, 2 + 1 goes to 0 and 0 - 1
  // goes to 2.
  currentGraffitiIndex += direction;
  if (currentGraffitiIndex >= count) currentGraffitiIndex = 0;
  else if (currentGraffitiIndex < 0) currentGraffitiIndex = count - 1;
  graffitiIndex = owned[size_t(currentGraffitiIndex)];
  data::Graffiti& entry = list[size_t(graffitiIndex)];

  if (currentGraffitiIndex == 0) {
    const engine::Texture2D* own = entry.GraffitiSprite.get();
    if (own && (own->width() != _customTexture->width() || own->height() != _customTexture->height())) {
      engine::LogWarning("Paint: граффити {0} размера {1}x{2} не подходит холсту; холст пуст.", entry.nameGraffiti,
                         own->width(), own->height());
      own = nullptr;
    }
    // After a successful upload the entry's picture is the canvas itself, and nothing needs
    // copying.
    if (own && own != _customTexture.get()) _customTexture->SetPixels32(own->GetPixels32());
    else if (!own) _customTexture->Fill({0, 0, 0, 0});  // no picture of its own yet: a blank canvas
    // The balance is worked out afresh from the picture: an allowance of 500 with 120 painted
    // pixels leaves 380.
    localAvailablePixels = playerData->availablePixels - CountUsedPixels(_customTexture.get());
    UpdatePixelCount();
    if (auto* img = paintingImage.get()) img->texture = _customTexture;
    _customTexture->Apply();
    if (!paintObjects.empty()) ShowObject(paintObjects[0], false);
    if (paintObjects.size() > 1) ShowObject(paintObjects[1], true);
    if (paintObjects.size() > 2) ShowObject(paintObjects[2], true);
  } else {
    if (entry.GraffitiSprite) {
      // The preview has a texture of its own, so browsing leaves the canvas pixels as they are. It
      // takes the picture's size first so that the pixel data fits.
      if (!_texture) _texture = std::make_shared<engine::Texture2D>();
      _texture->Reinitialize(entry.GraffitiSprite->width(), entry.GraffitiSprite->height());
      _texture->SetPixels32(entry.GraffitiSprite->GetPixels32());
      if (auto* img = paintingImage.get()) img->texture = _texture;
      _texture->Apply();
    }
    if (!paintObjects.empty()) ShowObject(paintObjects[0], true);
    if (paintObjects.size() > 1) ShowObject(paintObjects[1], false);
    if (paintObjects.size() > 2) ShowObject(paintObjects[2], false);
  }

  if (graffitiSpriteImages.size() >= 3) {
    for (int k = -1; k <= 1; ++k) {
      // The added count and second modulo are needed because `%` keeps the sign in C++: index 0
      // with k -1 and count 3 gives -1, then 2. With one entry, all three images show it.
      const int pos = ((currentGraffitiIndex + k) % count + count) % count;
      const engine::TexturePtr& tex = list[size_t(owned[size_t(pos)])].GraffitiSprite;
      if (auto* img = graffitiSpriteImages[size_t(k + 1)].get())
        img->sprite = tex ? engine::Sprite::FromTexture(tex, {0.5f, 0.5f}) : nullptr;
    }
  }
  if (auto* img = paintingImage.get()) {
    img->gameObject().SetActive(false);
    img->gameObject().SetActive(true);
  }
  // Painting waits for a new TouchImage(true), so a touch still flagged from before the switch
  // does not mark the new picture.
  _touchImage = false;
  if (auto* t = graffitiNameText.get()) t->SetText(entry.nameGraffiti);
}

// ---- saving and loading -------------------------------------------------------------

void Paint::SaveTexture() { lastSave_ = StartRoutine(SaveTextureToCloud()); }

// Only list entry 0 has a canvas to upload; for the others just the profile with the new pick is
// saved. For entry 0, a missing user or a failed upload ends the routine before the profile is
// written.
engine::Routine Paint::SaveTextureToCloud() {
  if (!playerData) co_return;
  const int shown = graffitiIndex;
  playerData->pickedGraffitiIndex = shown;
  if (shown == 0) {
    const auto user = CustomisationSave::User();
    const auto object = user ? data::TextureLoader::GraffitiObjectName(user->uid) : std::nullopt;
    if (!object) {
      engine::LogError("Пользователь не авторизован. Граффити не сохранено.");
      co_return;
    }
    // Encoded before waiting, so the upload holds the canvas as it was when the save started.
    std::vector<uint8_t> png = _customTexture->EncodeToPNG();
    // Uploads take turns with the other saves, so the last one started is the one kept.
    auto turn = data::CloudTurn::Take();
    co_await engine::Until([&turn] { return turn.ready(); });
    backend::Task<void> upload = backend::Storage::instance().putBytes(*object, std::move(png));
    co_await upload;
    // Released before the result is tested, so a failed upload also lets the next save go on.
    turn.Release();
    if (upload.failed()) {
      engine::LogError("Ошибка загрузки текстуры в облако: {0}", upload.error().message);
      co_return;
    }
    engine::LogMessage("Текстура загружена в облако: {0}", *object);
    playerData->graffiti[0].GraffitiSprite = _customTexture;
  }
  engine::LogMessage("Сохранение данных игрока...");
  // The lambda takes this pointer by value instead of `this`, because the save can outlast the
  // editor.
  data::PlayerData* profile = playerData;
  // On the holder, so the profile save ends though the editor is left.
  engine::RoutineHandle save = CustomisationSave::Start(*this, [profile] {
    return data::CloudSave::SaveDataCour(*profile, CustomisationSave::Root(), CustomisationSave::User(), [](bool ok) {
      if (ok) engine::LogMessage("Данные игрока сохранены.");
      else engine::LogError("Ошибка сохранения данных игрока.");
    });
  });
  co_await save;
}

engine::Routine Paint::StartLoadTexture() {
  engine::Routine load = LoadTextureFromCloud();
  co_await std::move(load);
  // Set once the load has ended, whether or not it succeeded.
  loaded_ = true;
}

// Reloads the profile, then looks for the player's own picture and, if its address cannot be had,
// for the fallback object. A failed profile load ends the routine at once, and a failed fallback
// leaves the canvas as it was.
engine::Routine Paint::LoadTextureFromCloud() {
  if (!playerData) co_return;
  // Shared, because the callback belongs to a routine on another host and may run after this one
  // is gone.
  auto ok = std::make_shared<bool>(false);
  engine::RoutineHandle reload = CustomisationSave::Host(*this).StartRoutine(data::CloudSave::LoadDataCour(
      *playerData, CustomisationSave::Root(), CustomisationSave::User(), [ok](bool r) { *ok = r; }));
  co_await reload;
  if (!*ok) {
    engine::LogError("Ошибка загрузки данных игрока.");
    co_return;
  }
  engine::LogMessage("Данные игрока успешно загружены.");
  currentGraffitiIndex = playerData->pickedGraffitiIndex;

  const auto user = CustomisationSave::User();
  const auto own = user ? data::TextureLoader::GraffitiObjectName(user->uid) : std::nullopt;
  backend::Task<std::string> address = backend::Storage::instance().downloadUrl(own.value_or(""));
  co_await address;
  if (address.failed()) {
    engine::LogError("Файл не найден, загружаем дефолтную текстуру: {0}", address.error().message);
    backend::Task<std::string> fallback = backend::Storage::instance().downloadUrl(fallbackGraffitiObject);
    co_await fallback;
    if (fallback.failed()) {
      engine::LogError("Ошибка загрузки дефолтной текстуры: {0}", fallback.error().message);
      // Nothing to show: the blank canvas with the whole allowance.
      localAvailablePixels = playerData->availablePixels - CountUsedPixels(_customTexture.get());
      UpdatePixelCount();
      co_return;
    }
    engine::Routine download = DownloadImageAsync(fallback.result());
    co_await std::move(download);
    co_return;
  }
  engine::Routine download = DownloadImageAsync(address.result());
  co_await std::move(download);
}

engine::Routine Paint::DownloadImageAsync(std::string downloadUrl) {
  data::TextureLoader::TextureTask request = data::TextureLoader::DownloadTexture(std::move(downloadUrl));
  co_await request;
  // The loader has logged what went wrong (connection, HTTP, not an image within the caps).
  if (request.failed() || !request.result()) co_return;
  engine::TexturePtr tex = request.result();
  localAvailablePixels = playerData->availablePixels;
  if (tex->width() != _customTexture->width() || tex->height() != _customTexture->height()) {
    engine::LogError("Paint: загруженное граффити {0}x{1} не совпадает с холстом {2}x{2}; не загружено.", tex->width(),
                     tex->height(), _customTexture->width());
    UpdatePixelCount();
    co_return;
  }
  _customTexture->SetPixels32(tex->GetPixels32());
  _customTexture->Apply();
  const int used = CountUsedPixels(_customTexture.get());
  // SwitchGraffiti counts again when it lands on the first purchased entry; for another pick this
  // subtraction is what sets the balance.
  localAvailablePixels -= used;
  engine::LogMessage("Загружено граффити. Использовано пикселей: {0}. Доступно пикселей: {1}", used,
                     localAvailablePixels);
  // The own entry shows what was loaded, so switching back to it keeps the picture.
  if (!playerData->graffiti.empty()) playerData->graffiti[0].GraffitiSprite = tex;
  // The pick is a list index; the browser counts owned positions.
  currentGraffitiIndex = OwnedPosition(playerData->pickedGraffitiIndex);
  // Runs after entry 0 and the position are set, because it reads both; 0 shows the pick without
  // stepping.
  SwitchGraffiti(0);
  UpdatePixelCount();
}

}  // namespace progression
