#pragma once
#include "platform/engine/DataAsset.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Texture2D.h"

namespace data {

// A single graffiti picture as a data asset of its own; kept for authored
// content, nothing in the game reads it.
class GraffitiData : public engine::DataAsset {
 public:
  engine::TexturePtr texture;

  static void Fields(engine::FieldTable<GraffitiData>& t);
};

}  // namespace data
