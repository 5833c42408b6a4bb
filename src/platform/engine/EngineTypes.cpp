#include "platform/engine/EngineTypes.h"

#include "platform/engine/Animator.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Content.h"
#include "platform/engine/Joystick.h"
#include "platform/engine/ParticleSystem.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Ui.h"

namespace engine {

void RegisterEngineTypes() {
  RegisterUiTypes();
  RegisterAudioTypes();
  RegisterAnimatorTypes();
  auto& r = ComponentRegistry::Global();
  r.Register<SpriteRenderer>("SpriteRenderer");
  r.Register<ParticleSystem>("ParticleSystem");
  r.Register<Camera>("Camera");
  r.Register<Joystick>("Joystick");
}

}  // namespace engine
