/*
 * Lets content set the picture's one texture; it is not marked Saved.
 */
#include "data/GraffitiData.h"

namespace data {

void GraffitiData::Fields(engine::FieldTable<GraffitiData>& t) { t.field("texture", &GraffitiData::texture); }

}  // namespace data
