#include "gameplay/RegisterTypes.h"

namespace gameplay {

void RegisterTypes() {}

}  // namespace gameplay
