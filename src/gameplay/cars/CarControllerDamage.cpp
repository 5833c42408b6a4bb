#include "gameplay/cars/CarController.h"

namespace gameplay {

void CarController::RegisterRpcs() {}

}  // namespace gameplay
