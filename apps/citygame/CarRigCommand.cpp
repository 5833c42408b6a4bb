// citygame carrig [--input FILE] [--seconds S] [--content DIR]
// Drives the keyboard test rig on its flat scene by scripted keys, printing its
// speed, RPM, gear and heading each second, then a hash of every frame's state.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "Command.h"
#include "gameplay/cars/Engine.h"
#include "gameplay/cars/TestCarController.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/engine/ScriptedInput.h"
#include "platform/engine/Sha256.h"
#include "platform/engine/Transform.h"

namespace {

constexpr const char* kScene = "CarRig";

// Appends the raw bytes of the float, not its printed form, so the hash tells apart values that
// the per-second lines round to the same digits.
void AppendBits(std::string& out, float v) {
  char b[sizeof v];
  std::memcpy(b, &v, sizeof v);
  out.append(b, sizeof v);
}

// Returns 2 for bad arguments and 1 when the content, scene, input file or rig is missing. Time
// advances by a fixed step per frame, not by the clock, so a run covers the same frames however
// fast the machine is.
int CarRig(const std::vector<std::string>& raw) {
  citygame::Args args(raw);
  std::string bad;
  if (!args.Check({"--input", "--seconds", "--content"}, bad)) {
    std::cerr << "citygame: unknown option '" << bad << "'\n";
    return 2;
  }
  double seconds = 0;
  if (!args.GetDouble("--seconds", 24, seconds)) return 2;
  if (seconds < 0 || seconds > 3600) {
    std::cerr << "citygame: --seconds must be between 0 and 3600\n";
    return 2;
  }
  std::string dir = args.Get("--content", engine::Content::DefaultDirectory());
  auto content = citygame::LoadContentOrReport(dir);
  if (!content) return 1;
  if (!content->SceneJson(kScene)) {
    std::cerr << "citygame: no scene named '" << kScene << "' in the content\n";
    return 1;
  }
  engine::LogSink::SetWriter([](const std::string& line) { std::cout << line << "\n"; });
  engine::Runtime runtime(content);
  engine::Client& client = runtime.AddClient({"rig", 1, "", "", content});
  gameplay::TestCarController* rig = nullptr;
  {
    engine::CurrentClientScope scope(client);
    if (!client.scene().LoadSceneNow(kScene)) return 1;
    std::string input = args.Get("--input", dir + "/input/carrig_default.txt");
    if (!engine::ScriptedInput::For(client).LoadFile(input)) {
      std::cerr << "citygame: cannot read the input file '" << input << "'\n";
      return 1;
    }
    rig = client.scene().FindObjectOfType<gameplay::TestCarController>();
  }
  if (!rig) {
    std::cerr << "citygame: the scene '" << kScene << "' has no TestCarController\n";
    return 1;
  }
  const float dt = 1.0f / 60.0f;
  // Rounded, not truncated: dt as a float is slightly more than 1/60, so 24 / dt falls just short
  // of 1440 and a plain cast would drop the last frame, and with it the t=24 line.
  int frames = int(std::lround(seconds / dt));
  std::string state;
  for (int f = 1; f <= frames; ++f) {
    runtime.Step(dt);
    const engine::Vec3 p = rig->transform().position();
    // A rig without an engine or body reads as zeros, so every frame still adds the same six
    // floats to the state.
    int gear = rig->Engine ? rig->Engine->CurrentGear : 0;
    float rpm = rig->Engine ? rig->Engine->rpmCheck : 0.0f;
    float speed = rig->body ? rig->body->speed() : 0.0f;
    for (float v : {p.x, p.z, speed, rpm, rig->HeadingAngle, float(gear)}) AppendBits(state, v);
    if (f % 60 == 0) {
      // fmod keeps the sign of its first operand, so a left-over negative angle is lifted by a
      // full turn: -0.5 rad is -28.6 degrees and prints as 331.4.
      double heading = std::fmod(double(rig->HeadingAngle) * 180.0 / 3.14159265358979, 360.0);
      if (heading < 0) heading += 360.0;
      char line[160];
      // CurrentGear counts from 0 and is printed from 1, while the hash takes the unshifted value.
      // The factor 3.6 turns metres per second into km/h, so 10 prints as 36.00.
      std::snprintf(line, sizeof line, "t=%2d s  speed %6.2f km/h  rpm %6.1f  gear %d  heading %6.1f deg", f / 60,
                    double(speed) * 3.6, double(rpm), gear + 1, heading);
      std::cout << line << "\n";
    }
  }
  std::string hash = engine::Sha256HexUpper(state).substr(0, 16);
  for (char& ch : hash) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  std::cout << "carrig hash: " << hash << "\n";
  return 0;
}

citygame::Command kCarRig("carrig", "carrig [--input FILE] [--seconds S] [--content DIR]", CarRig);

}  // namespace
