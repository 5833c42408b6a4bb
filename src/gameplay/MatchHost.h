#pragma once
// What a player character needs from the match it plays in. The match scene's
// bootstrap component implements it and the character finds it by type, so
// the character never reaches into the rooms above it.
#include <string>
#include <vector>

#include "platform/engine/Fields.h"
#include "platform/engine/Math.h"
#include "platform/engine/Sprite.h"
#include "platform/net/CallbacksComponent.h"

namespace engine {
class Button;
class Image;
class Joystick;
class Text;
class Toggle;
class Transform;
}  // namespace engine
namespace net {
class NetView;
}
namespace world {
class WaypointManager;
class WeaponSpawnManager;
}

namespace gameplay {

class PlayerController;

enum class GameMode { DeathMatch = 0, Live = 1 };

// One row of the kill feed, as every client shows it.
struct KillReport {
  std::string killerName, killerColor, weaponSpriteName, victimName, victimColor;
  // The row comes from this client (the victim is ours): only here is the kill counted in the room.
  bool sentHere = false;
};

// This client's own character as it was when its link dropped: the room keeps
// the seat, and the character it hands back after the rejoin takes this up
// again instead of starting afresh.
struct KeptCharacter {
  int viewId = 0;
  float health = 0;
  bool dead = false;
  engine::Vec3 position{0.0f};
  std::vector<engine::SpritePtr> weapons;  // by category, as held
  int selectedWeapon = 0;
};

// The match screen's driving controls every car takes at its start.
struct DrivingControls {
  engine::Ref<engine::Joystick> joystickLeft;
  engine::Ref<engine::Button> turnLeftBtn, turnRightBtn, gasBtn, backBtn, breakBtn;
  engine::Ref<engine::Toggle> sterringAssistTgl;
};

// The match screen's one set of radio controls; the radio of the car the
// local player sits in takes them over.
struct RadioControls {
  engine::Ref<engine::Button> playRadio, stopRadio, nextRadio, prevRadio;
  engine::Ref<engine::Text> nameRadio, nameSongRadio;
  engine::Ref<engine::Image> nameSongLoadBar;
};

class MatchHost : public net::CallbacksComponent {
 public:
  // The radio that holds the radio controls: the one of the car the local
  // player took a seat in last. Only it writes them.
  engine::Ref<engine::Component> radioHolder;

  virtual GameMode mode() const = 0;
  // A spawn spot for a character; null (logged) when the match has none.
  virtual engine::Transform* SpawnTransform() = 0;
  // Whether this client's own character has taken the match screen's controls.
  virtual bool HasCharacter() const = 0;
  // Hands an own character the controls, the label size and the camera.
  virtual void AdoptCharacter(PlayerController& character) = 0;
  // The match screen's ammunition text; null without one.
  virtual engine::Text* AmmoText() const = 0;
  // The pedestrian waypoint graph; null without one.
  virtual world::WaypointManager* PedestrianGraph() const = 0;
  // The registry of the weapon pickups present on this client; null without one.
  virtual world::WeaponSpawnManager* WeaponRegistry() const = 0;
  // A kill-feed row on this client; the killer's leaderboard count goes up when asked.
  virtual void ReportKill(const KillReport& row, bool leaderboardUpdate) = 0;
  // The owner's character died at another player's hand: its statistics count the death.
  virtual void ReportDeath(PlayerController& victim) = 0;
  // The killer's statistics, on its owner's client, count the kill and its weapon.
  virtual void CreditKill(net::NetView& killerView, const std::string& weapon) = 0;
  // The own character kept from before a dropped link, when viewId names it; else null.
  virtual const KeptCharacter* KeptCharacterOf(int viewId) const = 0;
  // The kept character has been taken up again.
  virtual void ForgetKeptCharacter() = 0;
  // What the cars read: the road graph and the driving controls (empty where a match has none).
  virtual world::WaypointManager* RoadGraph() const { return nullptr; }
  virtual DrivingControls CarControls() const { return {}; }
  virtual RadioControls CarRadioControls() const { return {}; }
  // The match screen's radio button and panel, shown while the local player sits in a car.
  virtual engine::GameObject* RadioButton() const { return nullptr; }
  virtual engine::GameObject* RadioPanel() const { return nullptr; }
  // Another player's character has started here: its name label takes the match's label size.
  virtual void RemoteCharacterStarted() {}
  // Where this client's graffiti decals go; null puts them at the scene's root.
  virtual engine::Transform* GraffitiParent() const { return nullptr; }
};

}  // namespace gameplay

template <>
inline constexpr int engine::kEnumCount<gameplay::GameMode> = 2;
