#include "platform/engine/EngineTypes.h"

#include "platform/engine/Audio.h"
#include "platform/engine/Ui.h"

namespace engine {

void RegisterEngineTypes() {
  RegisterUiTypes();
  RegisterAudioTypes();
}

}  // namespace engine
