#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/engine/Fields.h"

namespace engine {

// An authored asset of plain data (one file in content/data). Each client holds
// one instance of each, shared by everything on that client that names it.
class DataAsset {
 public:
  virtual ~DataAsset() = default;
  std::string name;
};

class DataAssetRegistry {
 public:
  struct Entry {
    std::string typeName;
    std::type_index type = std::type_index(typeid(void));
    std::function<std::unique_ptr<DataAsset>()> create;
    std::function<bool(DataAsset&, const Json&, LoadContext&)> apply;
  };
  static DataAssetRegistry& Global();

  template <class T>
  void Register(std::string typeName) {
    Entry e;
    e.typeName = typeName;
    e.type = std::type_index(typeid(T));
    e.create = [] { return std::make_unique<T>(); };
    e.apply = [](DataAsset& a, const Json& j, LoadContext& ctx) {
      return FieldsOf<T>().Apply(static_cast<T&>(a), j, ctx);
    };
    entries_[typeName] = std::move(e);
  }
  const Entry* Find(std::string_view typeName) const;

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

// One client's data assets and materials, made from the content on first use.
class AssetStore {
 public:
  explicit AssetStore(const Content* content, Client* client = nullptr) : content_(content), client_(client) {}

  // Null, with errors logged, when the asset is missing or broken or of another type.
  DataAsset* Find(std::string_view name, std::type_index type);
  template <class T>
  T* Get(std::string_view name) {
    return dynamic_cast<T*>(Find(name, std::type_index(typeid(T))));
  }
  // Loads every data asset of the content; the errors say what failed.
  bool LoadAll(std::vector<ContentError>& errors);
  // Shared per client; a material never authored is made empty on first use.
  MaterialPtr GetMaterial(std::string_view name);
  // Drops an asset so the next Find builds it again from the content.
  void Forget(std::string_view name);

  LoadContext MakeContext(const std::string& file);

 private:
  DataAsset* Build(std::string_view name, std::vector<ContentError>& errors);
  const Content* content_;
  Client* client_;
  std::map<std::string, std::unique_ptr<DataAsset>, std::less<>> assets_;
  std::map<std::string, MaterialPtr, std::less<>> materials_;
  std::vector<std::string> building_;
};

}  // namespace engine
