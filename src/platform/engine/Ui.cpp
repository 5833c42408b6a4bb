/*
 * Ties each concrete widget class to a string name in the global component registry. Selectable
 * has no entry of its own, being the base that the touchable widgets build on.
 */
#include "platform/engine/Ui.h"

#include "platform/engine/Content.h"

namespace engine {

void RegisterUiTypes() {
  auto& r = ComponentRegistry::Global();
  r.Register<Text>("Text");
  r.Register<RectTransform>("RectTransform");
  r.Register<RawImage>("RawImage");
  r.Register<Image>("Image");
  r.Register<CanvasGroup>("CanvasGroup");
  r.Register<EventTrigger>("EventTrigger");
  r.Register<Button>("Button");
  r.Register<Slider>("Slider");
  r.Register<Toggle>("Toggle");
  r.Register<Dropdown>("Dropdown");
  r.Register<InputField>("InputField");
  r.Register<ScrollRect>("ScrollRect");
}

}  // namespace engine
