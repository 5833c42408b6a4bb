#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/Content.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Event.h"
#include "platform/engine/Inbox.h"
#include "platform/engine/Input.h"
#include "platform/engine/Log.h"
#include "platform/engine/Rng.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Settings.h"

namespace engine {

struct ClientOptions {
  std::string name = "client";
  uint64_t seed = 1;
  // The settings file; empty keeps settings in memory.
  std::string settingsPath;
  // This phone's private folder (kept sign-in, caches); empty: none.
  std::string dataDir;
  std::shared_ptr<const Content> content;
};

// What the platform tells about the app and the screen.
struct Application {
  std::string version = "1.0";
  std::string clipboard;
  std::vector<std::string> openedUrls;  // OpenURL only records
  int targetFrameRate = -1;
  int vSyncCount = 0;
  int screenWidth = 1080, screenHeight = 1920;
  bool quitRequested = false;
  void OpenURL(std::string url) { openedUrls.push_back(std::move(url)); }
  void Quit() { quitRequested = true; }
};

// One phone: its scene, settings, random numbers, log, input, data assets and
// the per-client instances of the game's persistent services.
class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The client whose frame is running on this thread. Only valid inside a
  // frame (or a CurrentClientScope); other threads never have one.
  static Client& current();
  static Client* currentOrNull();

  const std::string& name() const { return options_.name; }
  Scene& scene() { return *scene_; }
  Settings& prefs() { return *prefs_; }
  Rng& rng() { return rng_; }
  Log& log() { return log_; }
  Input& input() { return input_; }
  AssetStore& assets() { return *assets_; }
  const Content& content() const { return *options_.content; }
  std::shared_ptr<const Content> contentPtr() const { return options_.content; }
  Application& app() { return app_; }
  const std::string& dataDir() const { return options_.dataDir; }
  uint64_t seed() const { return options_.seed; }

  // The slot behind a persistent service's static instance.
  template <class T>
  Ref<T>& Instance() {
    auto& slot = instances_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<Ref<T>>();
    return *std::static_pointer_cast<Ref<T>>(slot);
  }
  // Per-client objects that are not scene components (network client, backend session).
  template <class T>
  T* FindService() {
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  template <class T>
  T& SetService(std::shared_ptr<T> s) {
    T& ref = *s;
    services_[std::type_index(typeid(T))] = std::move(s);
    return ref;
  }
  template <class T>
  T& Service() {
    if (T* t = FindService<T>()) return *t;
    return SetService<T>(std::make_shared<T>());
  }

  // Work handed to this client's main thread, drained at the start of each
  // frame. A thread that posts keeps inboxPtr(), taken on the main thread.
  Inbox& inbox() { return *inbox_; }
  const std::shared_ptr<Inbox>& inboxPtr() const { return inbox_; }

  // Runs at the start of every frame, after the inbox, before the scene's step.
  [[nodiscard]] Subscription AddFrameHook(std::function<void()> fn) { return frameHooks_.Subscribe(std::move(fn)); }

  // One frame: input, pending log deliveries, the inbox, frame hooks, the scene, then settings are saved.
  void Step(float dt);
  // How many frames have begun (counted before the hooks run): something asked
  // in frame n may be answered from frame n + 1 on, whatever the hooks' order.
  uint64_t frameNumber() const { return frameNumber_; }

 private:
  ClientOptions options_;
  Log log_;
  Rng rng_;
  Input input_;
  Application app_;
  std::unique_ptr<Settings> prefs_;
  std::unique_ptr<AssetStore> assets_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> instances_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  Event<> frameHooks_;
  uint64_t frameNumber_ = 0;
  std::unique_ptr<Scene> scene_;
};

// Makes a client current on this thread for a set-up step or a test.
class CurrentClientScope {
 public:
  explicit CurrentClientScope(Client& c);
  ~CurrentClientScope();
  CurrentClientScope(const CurrentClientScope&) = delete;
  CurrentClientScope& operator=(const CurrentClientScope&) = delete;

 private:
  Client* prev_;
};

// Several phones in one process, stepped one after the other.
class Runtime {
 public:
  explicit Runtime(std::shared_ptr<const Content> content = nullptr) : content_(std::move(content)) {}
  Client& AddClient(ClientOptions options);
  // Steps every client once, in the order they were added; then runs the between-frame hooks.
  void Step(float dt);
  // Steps until `seconds` of scene time have passed.
  void RunFor(float seconds, float dt = 1.0f / 60.0f);
  size_t clientCount() const { return clients_.size(); }
  Client& client(size_t i) { return *clients_.at(i); }
  const std::vector<std::unique_ptr<Client>>& clients() const { return clients_; }
  // Runs after every client has stepped (the in-process hub delivers here).
  [[nodiscard]] Subscription AddBetweenFramesHook(std::function<void()> fn) { return between_.Subscribe(std::move(fn)); }
  const std::shared_ptr<const Content>& content() const { return content_; }

 private:
  std::shared_ptr<const Content> content_;
  std::vector<std::unique_ptr<Client>> clients_;
  Event<> between_;
};

}  // namespace engine
