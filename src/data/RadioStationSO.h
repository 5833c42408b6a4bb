#pragma once
#include <string>

#include "platform/engine/DataAsset.h"
#include "platform/engine/Fields.h"

namespace data {

// One internet-radio station of the car radio.
class RadioStationSO : public engine::DataAsset {
 public:
  std::string nameStation;
  std::string url;

  static void Fields(engine::FieldTable<RadioStationSO>& t);
};

}  // namespace data
