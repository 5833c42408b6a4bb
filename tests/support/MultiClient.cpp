/*
 * Runs several game clients and one network hub inside a single process, advancing them together
 * in fixed time steps. The constructor attaches the hub to the runtime before adding the clients,
 * and each client's network settings are filled in as it is added. The connect and room helpers
 * start a request and then step frames through RunUntil, so they return only once it has
 * succeeded, failed or run out of frames.
 */
#include "support/MultiClient.h"

#include <atomic>

#include "platform/engine/EngineTypes.h"
#include "platform/net/RegisterTypes.h"

namespace testsupport {

namespace {
// Numbers the unnamed hubs test-hub-1, test-hub-2 and so on, so that several in one process do not
// share a name.
std::atomic<int> gHubs{0};
}

MultiClient::MultiClient(int clients, MultiClientOptions options) : options_(std::move(options)) {
  engine::RegisterEngineTypes();
  net::RegisterTypes();
  if (!options_.content) options_.content = std::make_shared<engine::Content>();
  if (options_.hubName.empty()) options_.hubName = "test-hub-" + std::to_string(++gHubs);
  runtime_ = std::make_unique<engine::Runtime>(options_.content);
  hub_ = std::make_unique<net::Hub>(options_.hubName, options_.hub);
  hubHook_ = hub_->AttachTo(*runtime_);
  for (int i = 0; i < clients; ++i) AddClient();
}

MultiClient::~MultiClient() {
  hubHook_.Reset();
  runtime_.reset();  // the phones' links close before the hub goes
  hub_.reset();
}

void MultiClient::Prepare(engine::Client& c, int index) {
  net::Client& n = net::Client::For(c);
  n.settings().endpoint = endpoint();
  n.settings().appId = options_.appId;
  n.settings().gameVersion = options_.gameVersion;
  n.settings().nickname = "P" + std::to_string(index);
}

int MultiClient::AddClient() {
  // The size before adding is the new client's index.
  int index = size();
  engine::ClientOptions o;
  o.name = "c" + std::to_string(index);
  // A fixed seed per index makes runs repeatable while giving each phone its own.
  o.seed = uint64_t(index + 1);
  o.content = options_.content;
  engine::Client& c = runtime_->AddClient(o);
  Prepare(c, index);
  return index;
}

void MultiClient::Step(int frames) {
  for (int i = 0; i < frames; ++i) runtime_->Step(options_.dt);
}

bool MultiClient::RunUntil(const std::function<bool()>& done, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    // The condition is tested before each step and once more after the last, so a maxFrames of 0
    // still tests it once without stepping.
    if (done()) return true;
    Step();
  }
  return done();
}

void MultiClient::RunFor(float seconds) { runtime_->RunFor(seconds, options_.dt); }

bool MultiClient::Connect(int i, const std::string& authToken) {
  net::Client& n = net(i);
  n.settings().authToken = authToken;
  if (!n.connectUsingSettings()) return false;
  // The wait also ends when the attempt is given up, so the result is checked again afterwards.
  return RunUntil([&] { return n.isConnected() || !n.isConnecting(); }) && n.isConnected();
}

bool MultiClient::ConnectAll() {
  // Starts every missing connection before waiting, so they all progress in the same frames.
  for (int i = 0; i < size(); ++i)
    if (!net(i).isConnected() && !net(i).connectUsingSettings()) return false;
  return RunUntil([&] {
    for (int i = 0; i < size(); ++i)
      if (!net(i).isConnected()) return false;
    return true;
  });
}

bool MultiClient::CreateRoom(int i, const std::string& name, const net::RoomOptions& options) {
  if (!net(i).createRoom(name, options)) return false;
  return RunUntil([&] { return net(i).inRoom(); }, 120);
}

bool MultiClient::JoinRoom(int i, const std::string& name) {
  if (!net(i).joinRoom(name)) return false;
  return RunUntil([&] { return net(i).inRoom(); }, 120);
}

bool MultiClient::StartRoom(const std::string& name, const net::RoomOptions& options) {
  if (!ConnectAll()) return false;
  if (!CreateRoom(0, name, options)) return false;
  for (int i = 1; i < size(); ++i)
    if (!JoinRoom(i, name)) return false;
  // Everyone has heard of everyone.
  return RunUntil([&] {
    // With three phones, each of them must list three players before the room counts as ready.
    for (int i = 0; i < size(); ++i)
      if (!net(i).room() || int(net(i).room()->players.size()) != size()) return false;
    return true;
  });
}

}  // namespace testsupport
