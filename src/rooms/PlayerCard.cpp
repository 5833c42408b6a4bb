/*
 * Fills one result card from values the caller has already worked out. SetPlayerCard writes the
 * texts, passes the weapon, graffiti and car pictures through ShowOrNone, spreads the tuning
 * pictures over the part images and colours the top strip through ColorOfPlace. ClearCard empties
 * the card again. Widget references are tested before use, so a card that lacks some of them still
 * shows the rest.
 */
#include "rooms/PlayerCard.h"

#include "platform/engine/GameObject.h"

namespace rooms {

namespace {
// A given picture shows in its image; a missing one hides the image and shows the "none" marker.
void ShowOrNone(engine::Image* image, engine::GameObject* none, engine::SpritePtr sprite) {
  // Read before the move below: afterwards the pointer no longer tells whether a picture was
  // given, and both the image and the marker depend on it.
  bool has = sprite != nullptr;
  if (image) {
    image->sprite = std::move(sprite);
    image->SetEnabled(has);
  }
  if (none) none->SetActive(!has);
}
}  // namespace

void PlayerCard::Fields(engine::FieldTable<PlayerCard>& t) {
  t.field("topBackgroundImage", &PlayerCard::topBackgroundImage)
      .field("nicknameText", &PlayerCard::nicknameText)
      .field("favoriteWeaponImage", &PlayerCard::favoriteWeaponImage)
      .field("noneWeaponImage", &PlayerCard::noneWeaponImage)
      .field("graffitiImage", &PlayerCard::graffitiImage)
      .field("noneGraffitiImage", &PlayerCard::noneGraffitiImage)
      .field("carImage", &PlayerCard::carImage)
      .field("noneCarImage", &PlayerCard::noneCarImage)
      .field("killsDeathsText", &PlayerCard::killsDeathsText)
      .field("rewardXPText", &PlayerCard::rewardXPText)
      .field("carParts", &PlayerCard::carParts)
      .field("goldColor", &PlayerCard::goldColor)
      .field("silverColor", &PlayerCard::silverColor)
      .field("bronzeColor", &PlayerCard::bronzeColor)
      .field("grayColor", &PlayerCard::grayColor);
}

// Ranks count from 1, while MatchTimerManager::Reward counts places from 0. Any rank outside 1 to
// 3, zero included, gets gray.
const engine::Color& PlayerCard::ColorOfPlace(int rank) const {
  switch (rank) {
    case 1: return goldColor;
    case 2: return silverColor;
    case 3: return bronzeColor;
    default: return grayColor;
  }
}

void PlayerCard::SetPlayerCard(const std::string& nickname, const engine::Color& nicknameColor,
                               engine::SpritePtr weaponSprite, engine::SpritePtr graffitiSprite,
                               engine::SpritePtr carSprite, const std::vector<engine::SpritePtr>& carPartSprites,
                               int kills, int deaths, int rewardXP, int rank) {
  if (nicknameText) {
    nicknameText->SetText(nickname);
    nicknameText->color = nicknameColor;
  }
  ShowOrNone(favoriteWeaponImage.get(), noneWeaponImage.get(), std::move(weaponSprite));
  ShowOrNone(graffitiImage.get(), noneGraffitiImage.get(), std::move(graffitiSprite));
  ShowOrNone(carImage.get(), noneCarImage.get(), std::move(carSprite));
  // Pictures and images pair up by index. With 5 part images and 3 pictures, images 0 to 2 take
  // them and images 3 and 4 are emptied and disabled; surplus pictures are ignored.
  for (size_t j = 0; j < carParts.size(); ++j) {
    engine::Image* part = carParts[j].get();
    if (!part) continue;
    engine::SpritePtr s = j < carPartSprites.size() ? carPartSprites[j] : nullptr;
    part->sprite = s;
    part->SetEnabled(s != nullptr);
  }
  if (killsDeathsText) killsDeathsText->SetText(std::to_string(kills) + "/" + std::to_string(deaths));
  if (rewardXPText) rewardXPText->SetText("+" + std::to_string(rewardXP) + " XP");
  if (topBackgroundImage) topBackgroundImage->color = ColorOfPlace(rank);
}

// Leaves the enabled state of the images and the "none" markers as they were; the next
// SetPlayerCard sets both anew.
void PlayerCard::ClearCard() {
  if (nicknameText) nicknameText->SetText("");
  for (engine::Image* image : {favoriteWeaponImage.get(), graffitiImage.get(), carImage.get()})
    if (image) image->sprite = nullptr;
  if (killsDeathsText) killsDeathsText->SetText("");
  if (rewardXPText) rewardXPText->SetText("");
  for (auto& part : carParts)
    if (part) part->sprite = nullptr;
  if (topBackgroundImage) topBackgroundImage->color = grayColor;
}

}  // namespace rooms
