#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/Color.h"
#include "platform/engine/Texture2D.h"

namespace engine {

// A shader as a name: the built-in ones ("Sprites/Default", "UI/Default",
// "Unlit/Texture", "Unlit/Color", "Unlit/Transparent") and any a game registers.
class Shader {
 public:
  std::string name;
  // Null for a name never registered.
  static const Shader* Find(std::string_view name);
  static const Shader* Register(std::string name);
};

// Named colour properties ("_Color", "_ColorB1", ...). A material asset is one
// object per client, shared by everything on that client that names it.
class Material {
 public:
  std::string name;
  std::map<std::string, Color, std::less<>> colors;
  // Named texture properties ("_MainTex", ...).
  std::map<std::string, TexturePtr, std::less<>> textures;
  const Shader* shader = nullptr;

  Material() = default;
  explicit Material(const Shader* s) : shader(s) {}

  // A colour property.
  bool HasProperty(std::string_view prop) const { return colors.find(prop) != colors.end(); }
  bool HasTexture(std::string_view prop) const { return textures.find(prop) != textures.end(); }
  void SetColor(std::string_view prop, const Color& c) { colors[std::string(prop)] = c; }
  // White when the property was never set.
  Color GetColor(std::string_view prop) const {
    auto it = colors.find(prop);
    return it == colors.end() ? Color::White() : it->second;
  }
  Color color() const { return GetColor("_Color"); }
  void SetMainColor(const Color& c) { SetColor("_Color", c); }
  void SetTexture(std::string_view prop, TexturePtr t) { textures[std::string(prop)] = std::move(t); }
  // Null when the property was never set.
  TexturePtr GetTexture(std::string_view prop) const {
    auto it = textures.find(prop);
    return it == textures.end() ? nullptr : it->second;
  }
  TexturePtr mainTexture() const { return GetTexture("_MainTex"); }
  void SetMainTexture(TexturePtr t) { SetTexture("_MainTex", std::move(t)); }
  std::shared_ptr<Material> Clone() const { return std::make_shared<Material>(*this); }
};

using MaterialPtr = std::shared_ptr<Material>;

}  // namespace engine
