// libFuzzer target: the client's receivers. Each input goes to a phone in a
// room twice: whole, as a message from the service (so real messages seed it
// as they are), and read as one value that becomes the frames of a stream and
// the arguments of every call on a live object with typed handlers and a
// transform stream. Nothing may crash, and the object's pose stays finite.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/engine/Engine.h"
#include "platform/engine/EngineTypes.h"
#include "platform/engine/Log.h"
#include "platform/net/Client.h"
#include "platform/net/Codec.h"
#include "platform/net/Hub.h"
#include "platform/net/NetView.h"
#include "platform/net/Protocol.h"
#include "platform/net/RegisterTypes.h"

namespace {

// The names must match those registered in FuzzProbe::Awake; a handler added there gets calls from
// the loop below only once its name is listed here too.
const char* const kMethods[] = {"Ints", "Floats", "Texts", "Shapes", "Rest", "Maybe", "Bare"};

// The receiving end on the object. Its handler signatures cover numbers, strings and bytes,
// vectors, maps, arrays, a rest list and an optional, and each handler folds its arguments into
// sum so that they are read.
struct FuzzProbe : engine::Component, net::IStreamObserver {
  float sum = 0;
  void Awake() override {
    auto* v = GetComponent<net::NetView>();
    v->registerRpc("Ints", this, &FuzzProbe::Ints);
    v->registerRpc("Floats", this, &FuzzProbe::Floats, net::SenderRule::ViewOwner);
    v->registerRpc("Texts", this, &FuzzProbe::Texts);
    v->registerRpc("Shapes", this, &FuzzProbe::Shapes);
    v->registerRpc("Rest", this, &FuzzProbe::RestOf);
    v->registerRpc("Maybe", this, &FuzzProbe::Maybe, net::SenderRule::Master);
    v->registerRpc("Bare", this, &FuzzProbe::Bare);
    v->observe(this);
  }
  void Ints(int a, int64_t b, bool c, const net::MessageInfo&) { sum += float(a + b + c); }
  void Floats(float a, double b) { sum += a + float(b); }
  void Texts(const std::string& a, const net::Bytes& b) { sum += float(a.size() + b.size()); }
  void Shapes(engine::Vec3 p, engine::Quat q, net::Map m, net::Array a) { sum += p.x + q.w + float(m.size() + a.size()); }
  void RestOf(int first, net::Rest<std::string> rest) { sum += float(first) + float(rest.size()); }
  void Maybe(std::optional<int> a, std::vector<float> b) { sum += float(a.value_or(0)) + float(b.size()); }
  void Bare() { sum += 1; }
  void OnStreamWrite(net::StreamWriter& out, const net::MessageInfo&) override { out.Write(int32_t(1)); }
  void OnStreamRead(net::StreamReader& in, const net::MessageInfo&) override {
    // These start out finite, so a Read that leaves its target untouched cannot trip the check
    // below.
    int32_t i = 0;
    float f = 0;
    double d = 0;
    std::string s;
    engine::Vec3 v(0.0f);
    engine::Quat q(1, 0, 0, 0);
    net::Value any;
    bool b = false;
    in.Read(i), in.Read(f), in.Read(d), in.Read(s), in.Read(v), in.Read(q), in.Read(any), in.Read(b);
    // libFuzzer reports an abort as a crash, so a NaN or infinity that gets through a typed read
    // fails the run.
    if (!std::isfinite(f) || !std::isfinite(d) || !engine::IsFinite(v) || !engine::IsFinite(q)) std::abort();
  }
};

// Two clients share one hub: client 0 creates the room and the object, client 1 is the receiver
// under test. The rig is kept between inputs, since setting it up takes many steps.
struct Rig {
  std::unique_ptr<engine::Runtime> runtime;
  std::unique_ptr<net::Hub> hub;
  engine::Subscription hook;
  int viewId = 0;
  int inputs = 0;

  net::Client& net(int i) { return net::Client::For(runtime->client(size_t(i))); }
  // Steps simulated time, at most 600 frames of 1/60 s or 10 seconds, and tests once more after
  // the last step. Nothing is stepped when the condition already holds.
  bool Until(const std::function<bool()>& done) {
    for (int i = 0; i < 600 && !done(); ++i) runtime->Step(1.0f / 60.0f);
    return done();
  }
  // The hook goes first and the hub last, so the runtime is torn down while the hub still exists.
  // On the first call all three are empty.
  void Reset() {
    hook.Reset();
    runtime.reset();
    hub.reset();
    auto content = std::make_shared<engine::Content>();
    content->AddTemplate("Probe", engine::Json::parse(R"({"name": "Probe", "components": [
        {"type": "NetView"}, {"type": "FuzzProbe"}, {"type": "NetTransformView"}]})"));
    runtime = std::make_unique<engine::Runtime>(content);
    hub = std::make_unique<net::Hub>("fuzz");
    hook = hub->AttachTo(*runtime);
    for (int i = 0; i < 2; ++i) {
      engine::ClientOptions o;
      o.name = "f" + std::to_string(i);
      o.content = content;
      net::Client& n = net::Client::For(runtime->AddClient(o));
      n.settings().endpoint = "inproc:fuzz";
      n.settings().appId = "citygame";
      n.settings().gameVersion = "1.0";
      n.connectUsingSettings();
    }
    // Each stage waits for the one before: the room must exist before client 1 can join it. A
    // failed setup aborts rather than fuzzing a half-built rig.
    if (!Until([&] { return net(0).isConnected() && net(1).isConnected(); })) std::abort();
    net(0).createRoom("r");
    if (!Until([&] { return net(0).inRoom(); })) std::abort();
    net(1).joinRoom("r");
    if (!Until([&] { return net(1).inRoom(); })) std::abort();
    engine::GameObject* go = nullptr;
    {
      // Client 0 is current only while it instantiates; the scope closes before Until steps both
      // clients again.
      engine::CurrentClientScope scope(runtime->client(0));
      go = net(0).instantiate("Probe", engine::Vec3(0.0f), engine::Quat(1, 0, 0, 0));
    }
    viewId = go->GetComponent<net::NetView>()->id();
    // Client 1 needs its own copy of the view, or messages carrying viewId would have no target
    // there.
    if (!Until([&] { return net(1).findView(viewId) != nullptr; })) std::abort();
  }
  // Hands the encoded message straight to client 1, past the hub. A message that does not encode
  // is skipped.
  void Deliver(const net::proto::Message& m) {
    net::Bytes b;
    if (net::proto::Encode(m, b)) net(1).Receive(b);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Types are registered before Reset because the Probe template names its components. The rig is
  // never deleted, so no teardown runs at exit.
  static Rig& rig = *[] {
    engine::LogSink::SetEcho(false);
    engine::RegisterEngineTypes();
    net::RegisterTypes();
    engine::ComponentRegistry::Global().Register<FuzzProbe>("FuzzProbe");
    auto* r = new Rig;
    r->Reset();
    return r;
  }();
  std::span<const uint8_t> bytes(data, size);
  rig.net(1).Receive(bytes);

  net::Reader reader(bytes);
  net::Value v;
  if (reader.value(v) && v.isArray()) {
    const net::Array& items = v.asArray();
    // Gives 2, 4, 6 and so on for successive inputs. Reset leaves the inputs counter alone, so the
    // sequence does not start over with a new rig.
    uint32_t seq = uint32_t(rig.inputs + 1) * 2;
    rig.Deliver(net::proto::StreamData{1, 0, rig.viewId, seq, items});
    // The input's length picks the call's first field: 9 bytes give 2, 10 bytes give 1.
    for (const char* method : kMethods)
      rig.Deliver(net::proto::RpcCall{size % 3 == 0 ? 2 : 1, 0, rig.viewId, method, items});
  }
  // One frame runs before the pose is checked, so the check also covers what the components do
  // with the delivered data.
  rig.runtime->Step(1.0f / 60.0f);
  if (net::NetView* view = rig.net(1).findView(rig.viewId)) {
    const auto& t = view->gameObject().transform();
    if (!engine::IsFinite(t.localPosition()) || !engine::IsFinite(t.localRotation())) std::abort();
  }
  // What an input may have broken (the room left, the object gone) comes back fresh.
  if (++rig.inputs % 2000 == 0 || !rig.net(1).inRoom() || !rig.net(1).findView(rig.viewId)) rig.Reset();
  return 0;
}
