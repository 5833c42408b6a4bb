#pragma once
#include <cstdint>
#include <string>

#include "platform/engine/Color.h"
#include "platform/engine/Sprite.h"

namespace progression {

// What a loot-case entry gives. Skin also stands for the weapons of the weapon case.
enum class RewardType : int32_t { Ammo = 0, Skin = 1, Car = 2, Tuning = 3, XP = 4, Graffiti = 5 };

const char* RewardTypeName(RewardType t);

// One entry of a case, as the roulette shows it.
class CaseReward {
 public:
  RewardType Type = RewardType::Ammo;
  engine::SpritePtr Sprite;
  int32_t Multiplier = 0;
  std::string Name;
  int32_t XPAmount = 0;
  engine::Color Color = engine::Color::White();

  CaseReward() = default;
  CaseReward(RewardType type, engine::SpritePtr sprite) : Type(type), Sprite(std::move(sprite)) {}
  CaseReward(RewardType type, engine::SpritePtr sprite, int32_t multiplier)
      : Type(type), Sprite(std::move(sprite)), Multiplier(multiplier) {}
  CaseReward(RewardType type, engine::SpritePtr sprite, std::string name)
      : Type(type), Sprite(std::move(sprite)), Name(std::move(name)) {}
  CaseReward(RewardType type, engine::SpritePtr sprite, std::string name, engine::Color color)
      : Type(type), Sprite(std::move(sprite)), Name(std::move(name)), Color(color) {}
  CaseReward(RewardType type, engine::SpritePtr sprite, int32_t multiplier, int32_t xpAmount, std::string name)
      : Type(type), Sprite(std::move(sprite)), Multiplier(multiplier), Name(std::move(name)), XPAmount(xpAmount) {}
};

}  // namespace progression
