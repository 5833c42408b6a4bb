/*
 * Turns a text script into input calls. Lines are checked when loaded and kept sorted by time, and
 * Poll, registered as a source on the client's input, carries them out when the scene clock is
 * about to reach them. Each Poll first releases the taps and settles the touches of the frame
 * before, then applies the due lines, then hands over the touch list. Parse checks argument counts
 * and numbers so that Apply can index and convert without testing; a line must pass through it
 * before entering pending_.
 */
#include "platform/engine/ScriptedInput.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/engine/Client.h"
#include "platform/engine/Format.h"
#include "platform/engine/Joystick.h"
#include "platform/engine/Ui.h"

namespace engine {

namespace {

// A frame this close after a line's time still counts as reaching it (float clock sums).
constexpr double kTimeSlack = 1e-6;

// The whole word must be a finite number: "1.5s" fails because parsing stops before the end, and
// "inf" parses but is turned down by isfinite.
bool ParseDouble(const std::string& s, double& out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  // std::from_chars accepts a minus sign but no plus, so a leading plus is stepped over.
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

bool ParseFloat(const std::string& s, float& out) {
  double d;
  // The limit lies far inside the range of float, so the cast below cannot overflow.
  if (!ParseDouble(s, d) || std::fabs(d) > 1e9) return false;
  out = float(d);
  return true;
}

// Takes a minus but no plus. A value too large for int comes back as an error code and so as
// false.
bool ParseInt(const std::string& s, int& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Words split at blanks; "..." keeps blanks (\" and \\ inside); '#' at a word's start ends the line.
bool Tokenize(std::string_view text, std::vector<std::string>& out, std::string& error) {
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    // A carriage return counts as a blank, so files with Windows line ends give the same words.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Reached only at the start of a word, so a#b stays one word while a #b leaves just a.
    if (c == '#') break;
    std::string word;
    // A quote opens a quoted word only in first place; further on, as in a"b, it is an ordinary
    // character.
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        char d = text[i++];
        if (d == '\\' && i < n && (text[i] == '"' || text[i] == '\\')) {
          word += text[i++];
        } else if (d == '"') {
          closed = true;
          break;
        } else {
          word += d;
        }
      }
      if (!closed) {
        error = "unclosed quote";
        return false;
      }
      // Turns down "a"b, which could otherwise be read as one word or as two.
      if (i < n && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') {
        error = "a quoted word must end at a blank";
        return false;
      }
    } else {
      while (i < n && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') word += text[i++];
    }
    // Empty words are kept: "" yields one, so a text line can set an empty string.
    out.push_back(std::move(word));
  }
  return true;
}

}  // namespace

ScriptedInput::ScriptedInput(Client& client) : client_(client) {
  // The callback holds this, so the object must stay at its address while registered; copying is
  // deleted, and For keeps it behind a shared_ptr.
  source_ = client.input().AddSource([this](float dt) { Poll(dt); });
}

ScriptedInput::~ScriptedInput() = default;

ScriptedInput& ScriptedInput::For(Client& client) {
  if (auto* s = client.FindService<ScriptedInput>()) return *s;
  return client.SetService(std::make_shared<ScriptedInput>(client));
}

bool ScriptedInput::LoadFile(const std::string& path) {
  // Read without line-end translation; Tokenize deals with a trailing carriage return.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    client_.log().Error(Format("Scripted input: cannot read '{0}'", path));
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    client_.log().Error(Format("Scripted input: cannot read '{0}'", path));
    return false;
  }
  // The result says only that the file was read. Bad lines in it still give true and show up in
  // badLineCount().
  LoadString(ss.str(), path);
  return true;
}

// Adds to what is already pending, so several scripts can be loaded and run merged by time. Bad
// lines are counted and logged, and do not stop the rest.
int ScriptedInput::LoadString(std::string_view text, std::string sourceName) {
  int taken = 0, lineNo = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // One past the end marks the last line as done, which lets the loop also take a final line
    // without a newline. For "a\nb", pos goes 0, 2, 4 and stops as 4 is above the size of 3. A
    // text ending in a newline yields one more empty line, which is skipped silently.
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineNo;
    std::string where = sourceName + ":" + std::to_string(lineNo);
    double time = 0;
    Line l;
    std::string error;
    if (!Parse(line, where, time, l, error)) {
      if (!error.empty()) {
        ++badLines_;
        client_.log().Error(Format("{0}: {1}; line skipped", where, error));
      }
      continue;
    }
    // A multimap puts equal keys behind those already there, so lines with the same time keep
    // their file order, and a later load comes after an earlier one.
    pending_.emplace(time, std::move(l));
    ++taken;
  }
  return taken;
}

// Returns false with an empty error for a blank or comment line, which the caller passes over, and
// false with a text for a malformed one. The arguments stay strings; numbers are only checked here
// and converted again in Apply.
bool ScriptedInput::Parse(std::string_view text, const std::string& where, double& time, Line& out,
                          std::string& error) const {
  std::vector<std::string> w;
  if (!Tokenize(text, w, error)) return false;
  if (w.empty()) return false;  // blank or comment: no error
  if (!ParseDouble(w[0], time) || time < 0) {
    error = "'" + w[0] + "' is not a time in seconds";
    return false;
  }
  if (w.size() < 2) {
    error = "no verb after the time";
    return false;
  }
  out.verb = w[1];
  out.args.assign(w.begin() + 2, w.end());
  out.where = where;
  const auto& a = out.args;
  const std::string& v = out.verb;
  // Also used with 99 just to set the message: at those places the count is already known to be 2
  // or 0, so it cannot match.
  auto want = [&](size_t n, const char* form) {
    if (a.size() == n) return true;
    error = "expected '" + std::string(form) + "'";
    return false;
  };
  // Indexes a without a bounds test, so want must come first in each condition; the && then skips
  // this when the count is wrong.
  auto number = [&](size_t i) {
    float f;
    if (ParseFloat(a[i], f)) return true;
    error = "'" + a[i] + "' is not a number";
    return false;
  };
  auto integer = [&](size_t i) {
    int k;
    if (ParseInt(a[i], k) && k >= 0) return true;
    error = "'" + a[i] + "' is not a whole number of 0 or more";
    return false;
  };
  if (v == "key") {
    if (!want(2, "key down|up|tap NAME")) return false;
    if (a[0] != "down" && a[0] != "up" && a[0] != "tap") return want(99, "key down|up|tap NAME");
    return true;
  }
  if (v == "axis") return want(2, "axis NAME VALUE") && number(1);
  if (v == "mouse") {
    // The first word decides the form: down or up means a button, anything else must be a pair of
    // coordinates. The button may be left out, and Apply then takes 0.
    if (a.size() >= 1 && (a[0] == "down" || a[0] == "up")) {
      if (a.size() == 1) return true;
      return want(2, "mouse down|up [BUTTON]") && integer(1);
    }
    return want(2, "mouse X Y") && number(0) && number(1);
  }
  if (v == "touch") {
    if (a.size() >= 1 && (a[0] == "down" || a[0] == "move"))
      return want(4, "touch down|move ID X Y") && integer(1) && number(2) && number(3);
    if (a.size() >= 1 && (a[0] == "up" || a[0] == "cancel")) return want(2, "touch up|cancel ID") && integer(1);
    error = "expected 'touch down|move ID X Y' or 'touch up|cancel ID'";
    return false;
  }
  if (v == "joystick") return want(3, "joystick OBJECT X Y") && number(1) && number(2);
  if (v == "button") {
    if (!want(2, "button OBJECT press|release|click")) return false;
    if (a[1] != "press" && a[1] != "release" && a[1] != "click") return want(99, "button OBJECT press|release|click");
    return true;
  }
  if (v == "slider") return want(2, "slider OBJECT VALUE") && number(1);
  if (v == "toggle") {
    if (!want(2, "toggle OBJECT on|off")) return false;
    if (a[1] != "on" && a[1] != "off") return want(99, "toggle OBJECT on|off");
    return true;
  }
  if (v == "dropdown") return want(2, "dropdown OBJECT INDEX") && integer(1);
  if (v == "text") {
    // Only the object name is required; with no words after it, the field's text becomes empty.
    if (a.empty()) return want(99, "text OBJECT WORDS...");
    return true;
  }
  if (v == "submit") return want(1, "submit OBJECT");
  error = "unknown verb '" + v + "'";
  return false;
}

void ScriptedInput::Clear() {
  pending_.clear();
  // Released here because Poll could no longer do it once taps_ is empty. Keys held by a "key
  // down" line and open touches are left as they are.
  for (auto& k : taps_) client_.input().SetKey(k, false);
  taps_.clear();
}

void ScriptedInput::Warn(const Line& line, const std::string& message) const {
  client_.log().Warning(Format("{0}: {1}", line.where, message));
}

void ScriptedInput::Poll(float frameDeltaTime) {
  Input& in = client_.input();
  // Comes before the due lines, so a key tapped in the last frame is released even if a line of
  // this frame presses it again.
  for (auto& k : taps_) in.SetKey(k, false);
  taps_.clear();
  using Phase = Input::Touch::Phase;
  // An ended or cancelled touch was reported in the last frame and can go now. The others start
  // the frame as Stationary with no movement, until a line changes them.
  for (auto it = touches_.begin(); it != touches_.end();) {
    if (it->second.phase == int(Phase::Ended) || it->second.phase == int(Phase::Canceled)) {
      it = touches_.erase(it);
      continue;
    }
    it->second.phase = int(Phase::Stationary);
    it->second.previous = it->second.position;
    ++it;
  }
  // The time this frame's clock will show, by the scene's own rule.
  Scene& scene = client_.scene();
  float dt = frameDeltaTime >= 0 ? frameDeltaTime : 0.0f;
  // The scene has not stepped yet, so its coming time is worked out as Scene::Step does it, and
  // the two must change together. At scene time 10 with dt 0.5, scale 1 and the default cap, this
  // gives 10.333, so a line at 10.4 waits.
  double frameTime = scene.timeAsDouble() + double(std::min(dt * scene.timeScale(), scene.maximumDeltaTime));
  while (!pending_.empty() && pending_.begin()->first <= frameTime + kTimeSlack) {
    // Taken out of the map before it is applied, because a widget's handler may load or clear a
    // script and so change pending_. The loop reads begin() afresh for the same reason.
    Line line = std::move(pending_.begin()->second);
    pending_.erase(pending_.begin());
    ++applied_;
    Apply(line);
  }
  // Until the first touch line nothing is sent, so a script without touches leaves the client's
  // touch list alone. From then on the list goes out on every poll, even when empty, so that
  // finished touches disappear.
  if (touchesUsed_) {
    std::vector<Input::Touch> list;
    for (auto& [id, t] : touches_) {
      Input::Touch x;
      x.fingerId = id;
      x.position = t.position;
      // A touch that goes down and moves within one frame is still Began, so it reports its latest
      // position and no movement.
      x.deltaPosition = t.phase == int(Phase::Began) ? Vec2(0.0f) : t.position - t.previous;
      x.phase = Phase(t.phase);
      list.push_back(x);
    }
    in.SetTouches(std::move(list));
  }
}

void ScriptedInput::Apply(const Line& l) {
  Input& in = client_.input();
  const auto& a = l.args;
  const std::string& v = l.verb;
  // The result of ParseFloat can be ignored because Parse has already accepted this argument.
  auto num = [&](size_t i) {
    float f = 0;
    ParseFloat(a[i], f);
    return f;
  };
  auto whole = [&](size_t i) {
    int k = 0;
    ParseInt(a[i], k);
    return k;
  };
  if (v == "key") {
    if (a[0] == "up") {
      in.SetKey(a[1], false);
    } else {
      in.SetKey(a[1], true);
      // Remembered so that the next Poll releases it; the key is thus down for one frame.
      if (a[0] == "tap") taps_.push_back(a[1]);
    }
    return;
  }
  if (v == "axis") {
    in.SetAxis(a[0], num(1));
    return;
  }
  if (v == "mouse") {
    if (a[0] == "down" || a[0] == "up")
      in.SetKey(Input::MouseKey(a.size() > 1 ? whole(1) : 0), a[0] == "down");
    else
      in.SetMousePosition(Vec2(num(0), num(1)));
    return;
  }
  if (v == "touch") {
    using Phase = Input::Touch::Phase;
    // Set before the id is looked up, so even a line for a touch that is not down starts the
    // sending of lists.
    touchesUsed_ = true;
    int id = whole(1);
    auto it = touches_.find(id);
    if (a[0] == "down") {
      if (it != touches_.end()) {
        Warn(l, "touch " + a[1] + " is already down; moved instead");
        it->second.position = Vec2(num(2), num(3));
        // Began must survive a move in the same frame, or the start of the touch would not be
        // reported.
        if (it->second.phase != int(Phase::Began)) it->second.phase = int(Phase::Moved);
      } else {
        TouchState t;
        t.position = t.previous = Vec2(num(2), num(3));
        t.phase = int(Phase::Began);
        touches_[id] = t;
      }
    } else if (it == touches_.end()) {
      Warn(l, "touch " + a[1] + " is not down");
    } else if (a[0] == "move") {
      it->second.position = Vec2(num(2), num(3));
      if (it->second.phase != int(Phase::Began)) it->second.phase = int(Phase::Moved);
    } else {
      // The entry stays in touches_ so that this frame's list still carries the end; the next Poll
      // erases it.
      it->second.phase = int(a[0] == "up" ? Phase::Ended : Phase::Canceled);
    }
    return;
  }
  // Widgets, by object name.
  GameObject* go = client_.scene().Find(a[0]);
  if (!go) {
    Warn(l, "no active object named '" + a[0] + "'");
    return;
  }
  // Both helpers return nothing, which lets the branches below warn and leave in one return
  // statement.
  auto missing = [&](const char* type) { Warn(l, "'" + a[0] + "' has no " + type); };
  auto locked = [&](const char* type) { Warn(l, std::string(type) + " '" + a[0] + "' is not interactable"); };
  if (v == "joystick") {
    auto* j = go->GetComponent<Joystick>();
    if (!j) return missing("Joystick");
    j->SetInput(num(1), num(2));
  } else if (v == "button") {
    auto* b = go->GetComponent<Button>();
    if (!b) return missing("Button");
    bool ok = a[1] == "press" ? b->Press() : a[1] == "release" ? b->Release() : b->Click();
    // A failed release means that no press came before it, while a failed press or click is
    // reported as a button that is not interactable.
    if (!ok && a[1] == "release")
      Warn(l, "button '" + a[0] + "' was not pressed");
    else if (!ok)
      locked("button");
  } else if (v == "slider") {
    auto* s = go->GetComponent<Slider>();
    if (!s) return missing("Slider");
    // Tested before the value is set, so a locked slider keeps its value and the script gets a
    // warning.
    if (!s->IsInteractable()) return locked("slider");
    s->SetValue(num(1));
  } else if (v == "toggle") {
    auto* t = go->GetComponent<Toggle>();
    if (!t) return missing("Toggle");
    if (!t->IsInteractable()) return locked("toggle");
    t->SetIsOn(a[1] == "on");
  } else if (v == "dropdown") {
    auto* d = go->GetComponent<Dropdown>();
    if (!d) return missing("Dropdown");
    if (!d->IsInteractable()) return locked("dropdown");
    d->SetValue(whole(1));
  } else if (v == "text" || v == "submit") {
    auto* f = go->GetComponent<InputField>();
    if (!f) return missing("InputField");
    if (!f->IsInteractable()) return locked("input field");
    // Shares the lookup and the checks with text, but ends the edit and leaves the field's text to
    // earlier lines.
    if (v == "submit") {
      f->EndEdit();
      return;
    }
    std::string text;
    // Starts at 1 because a[0] is the object name. Words are joined by single blanks, so extra
    // blanks between them are lost unless the text is quoted as one word.
    for (size_t i = 1; i < a.size(); ++i) text += (i > 1 ? " " : "") + a[i];
    f->SetText(std::move(text));
  }
}

}  // namespace engine
