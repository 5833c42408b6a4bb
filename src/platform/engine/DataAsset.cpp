/*
 * Turns the content's JSON into live data assets and materials on first request and caches them by
 * name, so later lookups return the same object. Assets can name other assets, so building one may
 * recurse through the lookup callback in its load context. A failed asset is reported and not
 * cached, while a material request always yields an object.
 */
#include "platform/engine/DataAsset.h"

#include <algorithm>

#include "platform/engine/Client.h"
#include "platform/engine/Content.h"
#include "platform/engine/Log.h"

namespace engine {

// The callbacks capture this store, so a context must not outlive it.
LoadContext AssetStore::MakeContext(const std::string& file) {
  LoadContext ctx;
  ctx.content = content_;
  ctx.client = client_;
  ctx.file = file;
  ctx.findAsset = [this](std::string_view n, std::type_index t) { return Find(n, t); };
  ctx.findMaterial = [this](std::string_view n) { return GetMaterial(n); };
  return ctx;
}

DataAsset* AssetStore::Build(std::string_view name, std::vector<ContentError>& errors) {
  if (auto it = assets_.find(name); it != assets_.end()) return it->second.get();
  const Json* j = content_ ? content_->DataJson(name) : nullptr;
  std::string file = content_ ? content_->FileOf("data:" + std::string(name)) : "";
  if (!j) {
    errors.push_back({file, "", "no data asset named '" + std::string(name) + "'"});
    return nullptr;
  }
  // Holds the names now under construction. If A names B and B names A, the inner request for A is
  // not cached yet but is found here, which ends the recursion.
  if (std::find(building_.begin(), building_.end(), name) != building_.end()) {
    errors.push_back({file, "", "data asset '" + std::string(name) + "' refers to itself"});
    return nullptr;
  }
  if (!j->contains("type") || !(*j)["type"].is_string()) {
    errors.push_back({file, "type", "missing data asset type"});
    return nullptr;
  }
  const auto* e = DataAssetRegistry::Global().Find((*j)["type"].get<std::string>());
  if (!e) {
    errors.push_back({file, "type", "unknown data asset type '" + (*j)["type"].get<std::string>() + "'"});
    return nullptr;
  }
  // Counting from here ignores errors the caller had already collected for other assets.
  size_t before = errors.size();  // an unknown key makes it broken too
  for (auto it = j->begin(); it != j->end(); ++it)
    if (it.key() != "type" && it.key() != "name" && it.key() != "fields")
      errors.push_back({file, it.key(), "unknown key"});
  auto asset = e->create();
  asset->name = std::string(name);
  building_.push_back(std::string(name));
  LoadContext ctx = MakeContext(file);
  ctx.errors = &errors;
  // Assets it names are built into the same report, so a cycle says so instead of "no data asset".
  ctx.findAsset = [this, &errors](std::string_view n, std::type_index) { return Build(n, errors); };
  static const Json kEmpty = Json::object();
  e->apply(*asset, j->contains("fields") ? (*j)["fields"] : kEmpty, ctx);
  building_.pop_back();
  // Nested builds add to the same list, so a broken asset also fails every asset that names it
  // while being built.
  if (errors.size() > before) return nullptr;
  DataAsset* raw = asset.get();
  assets_[std::string(name)] = std::move(asset);
  return raw;
}

// For callers with no error list: problems go to the log, and again on each retry, since failures
// are not cached.
DataAsset* AssetStore::Find(std::string_view name, std::type_index type) {
  std::vector<ContentError> errors;
  DataAsset* a = Build(name, errors);
  for (auto& e : errors) LogError("{0}", e.ToString());
  if (a && std::type_index(typeid(*a)) != type) {
    // A base type may be asked for; the caller's cast decides.
  }
  return a;
}

bool AssetStore::LoadAll(std::vector<ContentError>& errors) {
  size_t before = errors.size();
  if (!content_) return true;
  for (auto& n : content_->DataNames()) Build(n, errors);
  return errors.size() == before;
}

// An unknown name gives a material with no colours set from content, cached like the others.
// Callers share one object, so a change made through one pointer shows for all.
MaterialPtr AssetStore::GetMaterial(std::string_view name) {
  if (auto it = materials_.find(name); it != materials_.end()) return it->second;
  auto m = std::make_shared<Material>();
  m->name = std::string(name);
  if (const Json* j = content_ ? content_->MaterialJson(name) : nullptr) {
    if (j->contains("colors") && (*j)["colors"].is_object())
      for (auto it = (*j)["colors"].begin(); it != (*j)["colors"].end(); ++it) {
        Color c = Color::White();
        std::string t = it.value().is_string() ? it.value().get<std::string>() : "";
        // Accepts "FFFFFF" as well as "#FFFFFF".
        if (!t.empty() && t[0] != '#') t = "#" + t;
        if (TryParseHtmlString(t, c))
          m->SetColor(it.key(), c);
        else
          LogWarning("Material '{0}': colour '{1}' is not a colour", std::string(name), it.key());
      }
  }
  materials_[std::string(name)] = m;
  return m;
}

// The next request builds the asset again from its JSON. Materials are left alone.
void AssetStore::Forget(std::string_view name) {
  if (auto it = assets_.find(name); it != assets_.end()) assets_.erase(it);
}

}  // namespace engine
