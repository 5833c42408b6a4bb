#pragma once
// Replays timed input from a text file, for headless runs and tests. One line
// per action: "<seconds> <verb> <args>", times in scene seconds; '#' starts a
// comment (at the start of a word); a word with spaces is written in double
// quotes. Verbs:
//   key down|up|tap NAME          tap: down now, up at the next frame
//   axis NAME VALUE               -1..1
//   mouse X Y | mouse down|up [BUTTON]
//   touch down|move ID X Y | touch up|cancel ID
//   joystick OBJECT X Y           the Joystick on the named object
//   button OBJECT press|release|click
//   slider OBJECT VALUE | toggle OBJECT on|off | dropdown OBJECT INDEX
//   text OBJECT WORDS...          types into an InputField | submit OBJECT (ends the edit)
// A line applies at the start of the first frame whose scene time (the time the
// scene's clock shows during that frame) reaches it, before anything of the
// frame runs; lines of one frame apply in time order, then file order. Widgets
// are found by object name among the scene's active objects. A malformed line is
// logged with its file and line number and skipped; a widget that is missing or
// not interactable when its line is due is logged as a warning.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Event.h"
#include "platform/engine/Math.h"

namespace engine {

class Client;

class ScriptedInput {
 public:
  explicit ScriptedInput(Client& client);
  ~ScriptedInput();
  ScriptedInput(const ScriptedInput&) = delete;
  ScriptedInput& operator=(const ScriptedInput&) = delete;

  // The client's scripted source, made on first use.
  static ScriptedInput& For(Client& client);

  // Adds the lines of a file; false (logged) when it cannot be read.
  bool LoadFile(const std::string& path);
  // Adds the lines of a text; `sourceName` names it in messages. Returns the lines taken.
  int LoadString(std::string_view text, std::string sourceName = "script");
  void Clear();

  size_t pendingCount() const { return pending_.size(); }
  size_t appliedCount() const { return applied_; }
  int badLineCount() const { return badLines_; }
  bool finished() const { return pending_.empty() && taps_.empty(); }

 private:
  struct Line {
    std::string verb;
    std::vector<std::string> args;
    std::string where;  // "file:line"
  };
  struct TouchState {
    Vec2 position{0.0f}, previous{0.0f};
    int phase = 0;  // Input::Touch::Phase
  };
  bool Parse(std::string_view text, const std::string& where, double& time, Line& out, std::string& error) const;
  void Poll(float frameDeltaTime);
  void Apply(const Line& line);
  void Warn(const Line& line, const std::string& message) const;

  Client& client_;
  Subscription source_;
  std::multimap<double, Line> pending_;
  std::vector<std::string> taps_;
  std::map<int, TouchState> touches_;
  bool touchesUsed_ = false;
  size_t applied_ = 0;
  int badLines_ = 0;
};

}  // namespace engine
