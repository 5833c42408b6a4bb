#pragma once
#include <string>
#include <vector>

#include "data/PlayerData.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Material.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Texture2D.h"
#include "platform/engine/Ui.h"

namespace progression {

enum class PaintTool { Eraser = 0, Pencil = 1, Finger = 2 };

// The graffiti editor: a square canvas painted with a pencil or an eraser,
// square or circular brushes and an HSVA colour, within a pixel budget (the
// allowance minus what is painted; it always holds budget + painted =
// allowance). It also browses the owned graffiti; saving uploads the own
// canvas as a PNG and records the shown graffiti as the pick.
class Paint : public engine::Component {
 public:
  int _textureSize = 128;
  engine::TextureWrapMode _textureWrapMode = engine::TextureWrapMode::Repeat;
  engine::FilterMode _filterMode = engine::FilterMode::Point;
  engine::TexturePtr _customTexture;
  engine::TexturePtr _texture;
  engine::MaterialPtr _material;
  engine::Ref<engine::Camera> _camera;
  engine::Color _color = engine::Color::Red();
  int _brushSize = 8;
  bool _isSquare = false;
  bool _isEraser = false;
  engine::Ref<engine::RawImage> paintingImage;
  engine::Ref<engine::Transform> content;
  bool _isTouch = false;
  engine::Ref<engine::ScrollRect> scrollRect;
  engine::Ref<engine::RectTransform> scrollRectTransform;
  std::vector<engine::Ref<engine::Image>> colorImage;
  engine::Ref<engine::Text> brushSizeText;
  engine::Ref<engine::GameObject> circleSprite, squareSprite;
  bool _touchImage = false;
  data::PlayerData* playerData = nullptr;
  int localAvailablePixels = 0;
  engine::Ref<engine::Text> pixelCountText;
  engine::Ref<engine::Text> graffitiNameText;
  int currentGraffitiIndex = 0;
  int graffitiIndex = 0;
  std::vector<engine::Ref<engine::GameObject>> paintObjects;
  std::vector<engine::Ref<engine::Image>> graffitiSpriteImages;
  float _hue = 1, _saturation = 1, _value = 1, _alpha = 1;
  // The stored object read when the player's own file cannot be fetched.
  std::string fallbackGraffitiObject = "Default.png";

  void Start() override;
  void Update() override;

  void SetTool(PaintTool tool);
  void SetEraser(bool isOn);
  void SetPencil(bool isOn);
  void SetFinger(bool isOn);
  void SetQuad(bool _isQuad);
  void SetHue(float hue);
  void SetSaturation(float saturation);
  void SetValue(float value);
  void SetAlpha(float alpha);
  void SetBrushSize(float size);
  void TouchImage(bool isTouching);
  void ClearTexture();
  void ChangeSizeImage(float newScale);
  void SwitchGraffiti(int direction);
  void SaveTexture();
  void UsePixels(int amount);

  // One stamp of the current brush at canvas pixel (x, y), as a frame of painting does.
  void StampAt(int x, int y);
  void InitTexture();
  static int CountUsedPixels(const engine::Texture2D* texture);

  // True once the start-up load has ended (whatever it found).
  bool loaded() const { return loaded_; }
  const engine::RoutineHandle& lastSave() const { return lastSave_; }

  static void Fields(engine::FieldTable<Paint>& t);

 private:
  void UpdateBrushColor();
  // False when the budget ran out and the stamp ended early.
  bool DrawQuad(int rayX, int rayY);
  bool DrawCircle(int rayX, int rayY);
  // One pixel of a pencil or eraser stamp (`before` is its colour as floats); false ends the stamp.
  bool PaintPixel(engine::Color32& pixel, const engine::Color& before, const engine::Color& target);
  void UpdatePixelCount();
  void ApplyScrolling();
  engine::Routine StartLoadTexture();
  engine::Routine LoadTextureFromCloud();
  engine::Routine DownloadImageAsync(std::string downloadUrl);
  engine::Routine SaveTextureToCloud();
  // The position of list entry `index` among the owned entries, or 0.
  int OwnedPosition(int index) const;

  engine::RoutineHandle lastSave_;
  bool loaded_ = false;
};

}  // namespace progression
