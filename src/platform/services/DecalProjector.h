#pragma once
// A picture projected onto the ground below it (a graffiti decal). State only:
// the renderer draws it; no game rule depends on how it looks.
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Material.h"
#include "platform/engine/Sprite.h"

namespace services {

class DecalProjector : public engine::Component {
 public:
  // Each decal owns its material, so one player's picture never repaints another's.
  engine::MaterialPtr material = std::make_shared<engine::Material>();
  engine::SpritePtr sprite;

  static void Fields(engine::FieldTable<DecalProjector>&) {}

 protected:
  bool IsBehaviour() const override { return false; }
};

}  // namespace services
