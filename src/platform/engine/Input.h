#pragma once
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Event.h"
#include "platform/engine/Math.h"

namespace engine {

// One phone's input for the current frame. Sources (a scripted file, a test)
// write raw state; BeginFrame latches it, so "pressed this frame" holds for
// exactly one frame. A key pressed and released again between two frames
// still reports its press (and its release) for that one frame.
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
  // Mouse buttons are the keys "mouse0", "mouse1", "mouse2".
  bool GetMouseButton(int button) const { return GetKey(MouseKey(button)); }
  bool GetMouseButtonDown(int button) const { return GetKeyDown(MouseKey(button)); }
  bool GetMouseButtonUp(int button) const { return GetKeyUp(MouseKey(button)); }
  static std::string MouseKey(int button) { return "mouse" + std::to_string(button); }
  // 0 for an axis never set. Axes are set directly (no smoothing, no key mapping).
  float GetAxis(std::string_view axis) const;
  float GetAxisRaw(std::string_view axis) const { return GetAxis(axis); }
  int touchCount() const { return int(touches_.size()); }
  // Out of range: a default touch (the caller checks touchCount first).
  const Touch& GetTouch(int i) const;
  const std::vector<Touch>& touches() const { return touches_; }
  Vec2 mousePosition() const { return mouse_; }
  bool anyKey() const { return !held_.empty(); }
  bool anyKeyDown() const { return !down_.empty(); }

  // Raw state from a source; seen from the next BeginFrame on.
  void SetKey(std::string key, bool down);
  void SetAxis(std::string axis, float value);
  void SetMousePosition(Vec2 p);
  void SetTouches(std::vector<Touch> t) { rawTouches_ = std::move(t); }
  // Forgets all held keys and axes (on focus loss, scene change).
  void ResetAll();

  // Polled at the start of every BeginFrame, before the latch, with the frame's
  // unscaled delta time; a scripted source writes its raw state here.
  [[nodiscard]] Subscription AddSource(std::function<void(float frameDeltaTime)> poll) {
    return sources_.Subscribe(std::move(poll));
  }

  void BeginFrame(float frameDeltaTime = 0);

 private:
  std::set<std::string> rawHeld_, held_, down_, up_, pressedSince_, releasedSince_;
  std::map<std::string, float, std::less<>> rawAxes_, axes_;
  std::vector<Touch> rawTouches_, touches_;
  Vec2 rawMouse_{0.0f}, mouse_{0.0f};
  Event<float> sources_;
};

}  // namespace engine
