#pragma once
#include "platform/engine/Component.h"
#include "platform/net/Types.h"

namespace net {

// A component that hears the room callbacks of its phone's net client while
// it is enabled.
class CallbacksComponent : public engine::Component, public Callbacks {
 public:
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace net
