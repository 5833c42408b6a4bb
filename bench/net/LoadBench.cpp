// roomserver under load: 200 UDP clients in 25 rooms of 8, each sending 10 calls
// a second to the others of its room. Prints the messages relayed per second,
// the relay latency (send to receipt, one process's steady clock) and the
// server's processor time.
//   net_load_bench [--clients 200] [--rooms 25] [--rate 10] [--seconds 10]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/EnetLink.h"
#include "platform/net/Protocol.h"
#include "support/RoomServerProcess.h"

using namespace net;

namespace {

struct Server {
  testsupport::RoomServerProcess process;
  int port = 0;
  bool Start() {
    port = process.Start(ROOMSERVER_PATH, {"--max-clients", "1024"});
    return port > 0;
  }
  // User plus system time of the server, in seconds.
  double CpuSeconds() const {
    std::ifstream f("/proc/" + std::to_string(process.pid()) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    size_t pos = close + 2;
    while (pos < s.size()) {
      size_t sp = s.find(' ', pos);
      fields.push_back(s.substr(pos, sp - pos));
      if (sp == std::string::npos) break;
      pos = sp + 1;
    }
    if (fields.size() < 13) return 0;
    return double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(sysconf(_SC_CLK_TCK));
  }
};

struct LoadPlayer {
  std::unique_ptr<EnetLink> link;
  bool connected = false, inRoom = false;
  double nextSend = 0;
};

int Arg(int argc, char** argv, const char* name, int def) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return def;
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = Arg(argc, argv, "--clients", 200);
  const int rooms = Arg(argc, argv, "--rooms", 25);
  const int rate = Arg(argc, argv, "--rate", 10);
  const int seconds = Arg(argc, argv, "--seconds", 10);
  Server server;
  if (!server.Start()) {
    std::fprintf(stderr, "net_load_bench: roomserver did not start\n");
    return 1;
  }
  std::vector<LoadPlayer> players(static_cast<size_t>(clients));
  std::string err;
  for (auto& p : players) {
    p.link = EnetLink::Open("127.0.0.1", uint16_t(server.port), err);
    if (!p.link) {
      std::fprintf(stderr, "net_load_bench: %s\n", err.c_str());
      return 1;
    }
  }
  std::vector<LinkEvent> events;
  std::vector<double> latencies;
  latencies.reserve(size_t(clients) * size_t(rate) * size_t(seconds) * 8);
  uint64_t received = 0, sent = 0;
  bool measuring = false;
  auto pump = [&](size_t i) {
    LoadPlayer& p = players[i];
    events.clear();
    p.link->Poll(events);
    for (auto& e : events) {
      if (e.kind == LinkEvent::Kind::Connected) {
        p.connected = true;
        p.link->Send(proto::Encode(proto::Hello{proto::kProtocolVersion, "citygame", "load", "p" + std::to_string(i), ""}), true);
        proto::RoomOptionsW o;
        o.maxPlayers = clients / rooms;
        p.link->Send(proto::Encode(proto::JoinOrCreate{"room-" + std::to_string(i % size_t(rooms)), o, {}}), true);
        continue;
      }
      if (e.kind != LinkEvent::Kind::Data) continue;
      proto::Message m;
      if (!proto::Decode(e.data, m)) continue;
      if (std::holds_alternative<proto::RoomJoined>(m)) p.inRoom = true;
      if (auto* c = std::get_if<proto::RpcCall>(&m); c && measuring && !c->args.empty()) {
        latencies.push_back(SteadySeconds() - c->args[0].asDouble());
        ++received;
      }
    }
  };
  // Everyone in: connected and seated.
  double deadline = SteadySeconds() + 20;
  while (SteadySeconds() < deadline) {
    size_t seated = 0;
    for (size_t i = 0; i < players.size(); ++i) {
      pump(i);
      seated += players[i].inRoom;
    }
    if (seated == players.size()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  size_t seated = 0;
  for (auto& p : players) seated += p.inRoom;
  if (seated != players.size()) {
    std::fprintf(stderr, "net_load_bench: only %zu of %d clients got into a room\n", seated, clients);
    return 1;
  }
  // Settle, then measure.
  double interval = 1.0 / rate;
  double start = SteadySeconds() + 0.5;
  for (size_t i = 0; i < players.size(); ++i) players[i].nextSend = start + interval * double(i) / double(players.size());
  while (SteadySeconds() < start)
    for (size_t i = 0; i < players.size(); ++i) pump(i);
  measuring = true;
  double cpu0 = server.CpuSeconds();
  double end = start + seconds;
  // A call to a scene view of the room (id 1): the server relays it to the seven others.
  std::string filler(48, 'x');
  while (SteadySeconds() < end) {
    double now = SteadySeconds();
    for (size_t i = 0; i < players.size(); ++i) {
      LoadPlayer& p = players[i];
      if (now >= p.nextSend) {
        p.nextSend += interval;
        proto::Rpc call{1, "CreateChatItem", {Value(SteadySeconds()), Value(int32_t(sent)), Value(filler)}, Target::Others, -1, Buffering::Append};
        p.link->Send(proto::Encode(proto::Message(call)), true);
        p.link->Flush();
        ++sent;
      }
      pump(i);
    }
  }
  double cpu1 = server.CpuSeconds();
  measuring = false;
  // Late arrivals of what was sent in time still count for latency, not for the rate.
  double drainUntil = SteadySeconds() + 0.3;
  while (SteadySeconds() < drainUntil)
    for (size_t i = 0; i < players.size(); ++i) pump(i);

  std::sort(latencies.begin(), latencies.end());
  auto pct = [&](double q) { return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, size_t(q * double(latencies.size())))]; };
  std::printf("clients %d, rooms %d, %d calls a second each, %d s\n", clients, rooms, rate, seconds);
  std::printf("sent %llu calls, relayed %llu messages: %.0f relayed per second (expected %.0f)\n",
              (unsigned long long)sent, (unsigned long long)received, double(received) / seconds,
              double(clients) * rate * (double(clients) / rooms - 1));
  std::printf("relay latency: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", pct(0.5) * 1e3, pct(0.99) * 1e3,
              (latencies.empty() ? 0.0 : latencies.back()) * 1e3);
  std::printf("roomserver processor time: %.2f s over %d s (%.0f%% of one core)\n", cpu1 - cpu0, seconds,
              100.0 * (cpu1 - cpu0) / seconds);
  for (auto& p : players) p.link->Vanish();
  return 0;
}
