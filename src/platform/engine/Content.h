#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/engine/AudioClip.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Json.h"
#include "platform/engine/Sprite.h"

namespace engine {

class Scene;

// The authored content, read once and shared read-only by every client:
//   templates/*.json  one template each, named by its "name" (else the file name)
//   scenes/*.json     one scene each, likewise
//   data/*.json       one data asset each: {"type": ..., "name": ..., "fields": {...}}
//   sprites/*.json    {"sprites": [{"name", "width", "height", "color", "shape", ...}]}
//   audio/*.json      {"clips": [{"name", "length"}]}
//   materials/*.json  {"materials": [{"name", "colors": {"_ColorB1": "#FFFFFF"}}]}
class Content {
 public:
  // False when a file cannot be read or parsed, or two entries share a name.
  bool LoadDirectory(const std::string& dir, std::vector<ContentError>& errors);
  // The content folder: $CITYGAME_CONTENT, else the one the build was made from.
  static std::string DefaultDirectory();

  const Json* Template(std::string_view name) const;
  const Json* SceneJson(std::string_view name) const;
  const Json* DataJson(std::string_view name) const;
  const Json* MaterialJson(std::string_view name) const;
  std::string FileOf(std::string_view kindAndName) const;  // "template:Player" -> path
  SpritePtr FindSprite(std::string_view name) const;
  AudioClipPtr FindClip(std::string_view name) const;

  std::vector<std::string> TemplateNames() const;
  std::vector<std::string> SceneNames() const;
  std::vector<std::string> DataNames() const;

  // For tests and tools.
  void AddTemplate(std::string name, Json j, std::string file = "");
  void AddScene(std::string name, Json j, std::string file = "");
  void AddData(std::string name, Json j, std::string file = "");
  void AddSprite(std::shared_ptr<Sprite> s);
  void AddClip(std::shared_ptr<AudioClip> c);
  void AddMaterial(std::string name, Json j, std::string file = "");

  // Builds every template and scene once in a scratch scene and every data asset
  // once, collecting what is wrong. The main job runs this before it plays.
  bool Validate(std::vector<ContentError>& errors) const;

 private:
  struct Entry {
    Json json;
    std::string file;
  };
  bool AddEntry(std::map<std::string, Entry, std::less<>>& map, const std::string& kind, std::string name, Json j,
                std::string file, std::vector<ContentError>* errors);
  std::map<std::string, Entry, std::less<>> templates_, scenes_, data_, materials_;
  std::map<std::string, SpritePtr, std::less<>> sprites_;
  std::map<std::string, AudioClipPtr, std::less<>> clips_;
};

// Component types by name, for templates and scene files.
class ComponentRegistry {
 public:
  struct Entry {
    std::string typeName;
    std::function<Component&(GameObject&)> add;
    std::function<bool(Component&, const Json&, LoadContext&)> apply;
  };
  static ComponentRegistry& Global();

  template <class T>
  void Register(std::string typeName) {
    Entry e;
    e.typeName = typeName;
    e.add = [name = e.typeName](GameObject& go) -> Component& {
      auto c = std::make_unique<T>();
      c->SetRegisteredType(name);
      return go.AddComponentPtr(std::move(c));
    };
    e.apply = [](Component& c, const Json& j, LoadContext& ctx) {
      return FieldsOf<T>().Apply(static_cast<T&>(c), j, ctx, {"type"});
    };
    entries_[typeName] = std::move(e);
    FieldsOf<T>().BindMethods(typeName);
  }
  const Entry* Find(std::string_view typeName) const;

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

// Builds objects from template and scene JSON.
//
// An object: {"id", "name", "tag", "layer", "active", "position", "rotation",
// "scale", "components": [{"type": "X", ...fields}], "children": [...]}; or an
// instance of a template: {"template": "Car", "id", "name", "position", ...,
// "overrides": {"X": {...fields}, "Child/Path:X": {...}}}.
class TemplateBuilder {
 public:
  static GameObject* Instantiate(Scene& scene, std::string_view templateName, const Vec3* pos, const Quat* rot,
                                 Transform* parent);
  // Builds a template; errors are collected, and the object is dropped when any occurred.
  static GameObject* Build(Scene& scene, std::string_view templateName, const Vec3* pos, const Quat* rot,
                           Transform* parent, std::vector<ContentError>& errors);
  static void BuildScene(Scene& scene, const std::string& name, const Json& file, std::vector<ContentError>& errors,
                         bool activate = true);
};

}  // namespace engine
