/*
 * Keeps one pointer per thread to the client whose code is running there. A client makes itself
 * current while it builds its parts, steps a frame or is torn down, so code called from there can
 * find it without a parameter. A runtime steps its clients in turn on the calling thread and then
 * runs the between-frame hooks, when no client is current unless the caller set one.
 */
#include "platform/engine/Client.h"

#include <cassert>

namespace engine {

namespace {
thread_local Client* tCurrent = nullptr;
}

Client& Client::current() {
  assert(tCurrent && "no client is current on this thread");
  return *tCurrent;
}
Client* Client::currentOrNull() { return tCurrent; }

// Saving the previous pointer lets scopes nest: leaving an inner one brings the outer client back,
// not null.
CurrentClientScope::CurrentClientScope(Client& c) : prev_(tCurrent) { tCurrent = &c; }
CurrentClientScope::~CurrentClientScope() { tCurrent = prev_; }

Client::Client(ClientOptions options) : options_(std::move(options)), log_(options_.name), rng_(options_.seed) {
  if (!options_.content) options_.content = std::make_shared<Content>();
  CurrentClientScope scope(*this);
  prefs_ = std::make_unique<Settings>(options_.settingsPath);
  assets_ = std::make_unique<AssetStore>(options_.content.get(), this);
  scene_ = std::make_unique<Scene>(options_.content.get(), this);
}

Client::~Client() {
  CurrentClientScope scope(*this);
  inbox_->Close();
  scene_.reset();
  services_.clear();
  instances_.clear();
  if (prefs_) prefs_->Save();
}

void Client::Step(float dt) {
  CurrentClientScope scope(*this);
  ++frameNumber_;
  log_.SetMainThread(std::this_thread::get_id());
  input_.BeginFrame(dt);
  log_.DeliverPending();
  inbox_->Drain(frameNumber_);
  frameHooks_.Invoke();
  scene_->Step(dt);
  if (prefs_->dirty()) prefs_->Save();
}

Client& Runtime::AddClient(ClientOptions options) {
  if (!options.content) options.content = content_;
  clients_.push_back(std::make_unique<Client>(std::move(options)));
  return *clients_.back();
}

void Runtime::Step(float dt) {
  for (auto& c : clients_) c->Step(dt);
  between_.Invoke();
}

void Runtime::RunFor(float seconds, float dt) {
  if (!(dt > 0)) return;
  // The small subtraction keeps rounding noise from adding a frame: a quotient of 4.0000000001
  // still gives 4 frames, while 4.2 gives 5.
  int frames = int(std::ceil(double(seconds) / double(dt) - 1e-9));
  for (int i = 0; i < frames; ++i) Step(dt);
}

}  // namespace engine
