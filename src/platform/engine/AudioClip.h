#pragma once
#include <memory>
#include <string>

namespace engine {

// A sound as data: its name and length drive playback state; nothing is heard.
struct AudioClip {
  std::string name;
  float length = 1.0f;
};

using AudioClipPtr = std::shared_ptr<const AudioClip>;

}  // namespace engine
