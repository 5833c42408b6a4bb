#pragma once
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace data {

// A weapon skin named by three indices: category, weapon within the category,
// skin. Its text form, "c-w-s" in decimal ("0-0-0" is bare hands), names every
// weapon skin sprite and travels in remote calls, so a text may come from
// another player: TryParse only checks the form, and WeaponDataSO::Resolve
// checks the indices against the asset before anything is looked up.
struct WeaponId {
  int category = 0;
  int weapon = 0;
  int skin = 0;

  auto operator<=>(const WeaponId&) const = default;

  std::string ToString() const { return Make(category, weapon, skin); }

  static std::string Make(int category, int weapon, int skin);
  // Exactly three runs of decimal digits joined by "-": no sign, no spaces,
  // nothing before or after, each value within int. Nothing else parses.
  static std::optional<WeaponId> TryParse(std::string_view text);
  // A bounded, printable excerpt of an outside text for log lines.
  static std::string Excerpt(std::string_view text);
};

}  // namespace data
