#pragma once
// One row of the kill feed: killer, weapon picture, victim.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/Ui.h"

namespace rooms {

class KillFeedEntry : public engine::Component {
 public:
  engine::Ref<engine::Text> killerNameText;
  engine::Ref<engine::Image> weaponSpriteImage;
  engine::Ref<engine::Text> victimNameText;

  static void Fields(engine::FieldTable<KillFeedEntry>& t) {
    t.field("killerNameText", &KillFeedEntry::killerNameText)
        .field("weaponSpriteImage", &KillFeedEntry::weaponSpriteImage)
        .field("victimNameText", &KillFeedEntry::victimNameText);
  }

  // Colours are hexadecimal without "#"; one that does not parse leaves its text's colour.
  void SetEntry(const std::string& killerName, const std::string& killerColor, engine::SpritePtr weaponSprite,
                const std::string& victimName, const std::string& victimColor);
};

}  // namespace rooms
