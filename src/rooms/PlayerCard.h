/*
 * A passive view: it holds references to scene widgets and shows what SetPlayerCard is given,
 * choosing nothing itself but the place colour. ClearCard empties the same widgets, and Fields
 * names them for the engine's field table.
 */
#pragma once
// One result card of a death match: place colour, name, favourite weapon,
// graffiti, car with its tuning, kills/deaths and the experience reward.
#include <string>
#include <vector>

#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/Ui.h"

namespace rooms {

class PlayerCard : public engine::Component {
 public:
  engine::Ref<engine::Image> topBackgroundImage;
  engine::Ref<engine::Text> nicknameText;
  engine::Ref<engine::Image> favoriteWeaponImage;
  // Each "none" marker is the counterpart of the image before it: SetPlayerCard leaves one of the
  // two showing.
  engine::Ref<engine::GameObject> noneWeaponImage;
  engine::Ref<engine::Image> graffitiImage;
  engine::Ref<engine::GameObject> noneGraffitiImage;
  engine::Ref<engine::Image> carImage;
  engine::Ref<engine::GameObject> noneCarImage;
  engine::Ref<engine::Text> killsDeathsText;
  engine::Ref<engine::Text> rewardXPText;
  // The order matters: image i takes entry i of carPartSprites.
  std::vector<engine::Ref<engine::Image>> carParts;
  engine::Color goldColor{1.0f, 0.84f, 0.0f, 1.0f};
  engine::Color silverColor{0.75f, 0.75f, 0.75f, 1.0f};
  engine::Color bronzeColor{0.8f, 0.5f, 0.2f, 1.0f};
  engine::Color grayColor{0.5f, 0.5f, 0.5f, 1.0f};

  static void Fields(engine::FieldTable<PlayerCard>& t);

  void SetPlayerCard(const std::string& nickname, const engine::Color& nicknameColor, engine::SpritePtr weaponSprite,
                     engine::SpritePtr graffitiSprite, engine::SpritePtr carSprite,
                     const std::vector<engine::SpritePtr>& carPartSprites, int kills, int deaths, int rewardXP, int rank);
  void ClearCard();
  // Returns a reference to one of this card's own colour fields, so it must not outlive the card.
  const engine::Color& ColorOfPlace(int rank) const;
};

}  // namespace rooms
