/*
 * Stores the fill clamped to 0..1, with NaN and infinity becoming 0.
 */
#include "platform/engine/ui/Image.h"

#include <cmath>

#include "platform/engine/Math.h"

namespace engine {

void Image::SetFillAmount(float f) { fillAmount = std::isfinite(f) ? Clamp01(f) : 0.0f; }

}  // namespace engine
