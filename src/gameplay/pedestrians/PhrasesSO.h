#pragma once
// The lines a pedestrian can say.
#include <string>
#include <vector>

#include "platform/engine/DataAsset.h"
#include "platform/engine/Fields.h"

namespace gameplay {

class PhrasesSO : public engine::DataAsset {
 public:
  std::vector<std::string> messages;
  static void Fields(engine::FieldTable<PhrasesSO>& t) { t.field("messages", &PhrasesSO::messages); }
};

}  // namespace gameplay
