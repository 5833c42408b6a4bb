/*
 * Registers the radius and rejects 0, which the model divides by.
 */
#include "gameplay/cars/Tire.h"

#include "gameplay/cars/ModelFields.h"

namespace gameplay {

void Tire::Fields(engine::FieldTable<Tire>& t) { t.custom("Radius", NonZeroField<Tire>(&Tire::Radius)); }

}  // namespace gameplay
