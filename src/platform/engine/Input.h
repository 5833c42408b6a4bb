#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Math.h"

namespace engine {

// One phone's input for the current frame. Sources (a scripted file, a test)
// write raw state; BeginFrame latches it, so "pressed this frame" holds for
// exactly one frame.
class Input {
 public:
  struct Touch {
    enum class Phase { Began, Moved, Stationary, Ended, Canceled };
    int fingerId = 0;
    Vec2 position{0.0f};
    Vec2 deltaPosition{0.0f};
    Phase phase = Phase::Began;
  };

  bool GetKey(std::string_view key) const { return held_.count(std::string(key)) > 0; }
  bool GetKeyDown(std::string_view key) const { return down_.count(std::string(key)) > 0; }
  bool GetKeyUp(std::string_view key) const { return up_.count(std::string(key)) > 0; }
  // 0 for an axis never set.
  float GetAxis(std::string_view axis) const;
  int touchCount() const { return int(touches_.size()); }
  const Touch& GetTouch(int i) const { return touches_.at(size_t(i)); }
  Vec2 mousePosition() const { return mouse_; }
  bool anyKey() const { return !held_.empty(); }

  // Raw state from a source; seen from the next BeginFrame on.
  void SetKey(std::string key, bool down);
  void SetAxis(std::string axis, float value);
  void SetMousePosition(Vec2 p) { mouse_ = p; }
  void SetTouches(std::vector<Touch> t) { rawTouches_ = std::move(t); }
  // Forgets all held keys and axes (on focus loss, scene change).
  void ResetAll();

  void BeginFrame();

 private:
  std::set<std::string> rawHeld_, held_, down_, up_;
  std::map<std::string, float, std::less<>> rawAxes_, axes_;
  std::vector<Touch> rawTouches_, touches_;
  Vec2 mouse_{0.0f};
};

}  // namespace engine
