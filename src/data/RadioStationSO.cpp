/*
 * Lets content set a station's name and url; neither is marked Saved.
 */
#include "data/RadioStationSO.h"

namespace data {

void RadioStationSO::Fields(engine::FieldTable<RadioStationSO>& t) {
  t.field("nameStation", &RadioStationSO::nameStation).field("url", &RadioStationSO::url);
}

}  // namespace data
