#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/engine/Color.h"

namespace engine {

// Named colour properties ("_Color", "_ColorB1", ...). A material asset is one
// object per client, shared by everything on that client that names it.
class Material {
 public:
  std::string name;
  std::map<std::string, Color, std::less<>> colors;

  bool HasProperty(std::string_view prop) const { return colors.find(prop) != colors.end(); }
  void SetColor(std::string_view prop, const Color& c) { colors[std::string(prop)] = c; }
  // White when the property was never set.
  Color GetColor(std::string_view prop) const {
    auto it = colors.find(prop);
    return it == colors.end() ? Color::White() : it->second;
  }
  Color color() const { return GetColor("_Color"); }
  void SetMainColor(const Color& c) { SetColor("_Color", c); }
  std::shared_ptr<Material> Clone() const { return std::make_shared<Material>(*this); }
};

using MaterialPtr = std::shared_ptr<Material>;

}  // namespace engine
