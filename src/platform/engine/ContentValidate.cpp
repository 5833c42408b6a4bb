#include "platform/engine/Client.h"
#include "platform/engine/Content.h"

namespace engine {

bool Content::Validate(std::vector<ContentError>& errors) const {
  size_t before = errors.size();
  // A scratch phone: nothing it builds is activated, so no game hook runs.
  std::shared_ptr<const Content> self(this, [](const Content*) {});
  Client scratch(ClientOptions{"validate", 1, "", "", self});
  CurrentClientScope scope(scratch);
  scratch.assets().LoadAll(errors);
  for (auto& name : TemplateNames()) {
    GameObject* go = TemplateBuilder::Build(scratch.scene(), name, nullptr, nullptr, nullptr, errors);
    if (go) scratch.scene().Destroy(go);
  }
  for (auto& name : SceneNames())
    TemplateBuilder::BuildScene(scratch.scene(), name, *SceneJson(name), errors, /*activate=*/false);
  return errors.size() == before;
}

}  // namespace engine
