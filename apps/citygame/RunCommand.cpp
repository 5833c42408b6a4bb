// citygame [run] [--scene NAME] [--seconds N] [--content DIR] [--seed K]
// Loads the content, builds one scene and runs it on the scene clock at 60 frames
// a second, printing the log as it goes.
#include <iostream>

#include "Command.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"

namespace {

int Run(const std::vector<std::string>& raw) {
  citygame::Args args(raw);
  std::string bad;
  if (!args.Check({"--scene", "--seconds", "--content", "--seed"}, bad)) {
    std::cerr << "citygame: unknown option '" << bad << "'\n";
    return 2;
  }
  double seconds = 0, seed = 0;
  if (!args.GetDouble("--seconds", 5, seconds) || !args.GetDouble("--seed", 1, seed)) return 2;
  if (seconds < 0 || seconds > 24 * 3600) {
    std::cerr << "citygame: --seconds must be between 0 and 86400\n";
    return 2;
  }
  auto content = citygame::LoadContentOrReport(args.Get("--content", engine::Content::DefaultDirectory()));
  if (!content) return 1;
  std::string sceneName = args.Get("--scene", "Startup");
  if (!content->SceneJson(sceneName)) {
    std::cerr << "citygame: no scene named '" << sceneName << "' in the content\n";
    return 1;
  }
  engine::LogSink::SetWriter([](const std::string& line) { std::cout << line << "\n"; });
  engine::Runtime runtime(content);
  engine::Client& client = runtime.AddClient({"phone1", uint64_t(seed), "", "", content});
  {
    engine::CurrentClientScope scope(client);
    if (!client.scene().LoadSceneNow(sceneName)) return 1;
  }
  const float dt = 1.0f / 60.0f;
  runtime.RunFor(float(seconds), dt);
  std::cout << "ran '" << sceneName << "' for " << client.scene().time() << " s of scene time ("
            << client.scene().frameCount() << " frames)\n";
  return 0;
}

citygame::Command kRun("run", "[run] [--scene NAME] [--seconds N] [--content DIR] [--seed K]", Run);

}  // namespace
