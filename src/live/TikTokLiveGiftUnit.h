#pragma once
// One unit of a gift streak above a character: the viewer's name, the
// running count and the gift's picture, drifting up, growing, then fading.
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Ui.h"

namespace live {

class TikTokLiveGiftUnit : public engine::Component {
 public:
  engine::Ref<engine::Text> textName, textCount;
  engine::Ref<engine::SpriteRenderer> meshRenderer;
  engine::Vec3 startPosition{0.0f}, targetPosition{0.0f};
  float lifetime = 3;
  float elapsedTime = 0;
  float startSize = 0.5f, endSize = 1.5f;
  float startAlpha = 1, endAlpha = 0;
  float moveSpeed = 1;
  float fadeDuration = 0.1f;

  static void Fields(engine::FieldTable<TikTokLiveGiftUnit>& t);
  void Start() override;
  void Update() override;

  // The size and alpha at `elapsedTime`.
  float SizeNow() const;
  float AlphaNow() const;

 private:
  void ApplyAlpha(float alpha);
};

}  // namespace live
