#pragma once
#include <string>

#include "platform/engine/Math.h"

namespace engine {
class GameObject;
}

namespace net {

// Where networked objects come from and go back to. The service asks for an
// inactive object, gives its views their ids and owner, then activates it, so
// enable handlers always see the network identity.
class IObjectPool {
 public:
  virtual ~IObjectPool() = default;
  // An inactive object built from the named template, or null (logged).
  virtual engine::GameObject* create(const std::string& templateName, const engine::Vec3& position,
                                     const engine::Quat& rotation) = 0;
  virtual void destroy(engine::GameObject* go) = 0;
};

}  // namespace net
