// roomserver under load: UDP clients in a process of their own (spread over a
// few threads), in rooms of 8, each sending 10 calls a second to the others of
// its room. Prints the messages relayed per second, the relay latency (send to
// receipt, one process's steady clock) and the server's processor time.
//   net_load_bench [--clients 2000] [--room-size 8] [--rate 10] [--seconds 10] [--threads 4]
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// Owns the roomserver process the load runs against. CPU time is read from outside, through /proc,
// so the server needs no reporting of its own.
struct Server {
  testsupport::RoomServerProcess process;
  int port = 0;
  bool Start(int clients) {
    port = process.Start(ROOMSERVER_PATH,
                         {"--max-clients", std::to_string(std::min(clients + 16, 4095)), "--max-per-address", "0"});
    return port > 0;
  }
  // User plus system time of the server, in seconds.
  double CpuSeconds() const {
    std::ifstream f("/proc/" + std::to_string(process.pid()) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The process name sits in parentheses and may itself contain spaces or ')', so splitting
    // starts after the last ')'.
    size_t close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    // Skipping ") " makes fields[0] the state, field 3 of the stat line. User and system time,
    // fields 14 and 15, are therefore fields[11] and fields[12].
    size_t pos = close + 2;
    while (pos < s.size()) {
      size_t sp = s.find(' ', pos);
      fields.push_back(s.substr(pos, sp - pos));
      if (sp == std::string::npos) break;
      pos = sp + 1;
    }
    if (fields.size() < 13) return 0;
    // Both are clock ticks: at 100 ticks a second, 200 + 50 gives 2.5 s.
    return double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(sysconf(_SC_CLK_TCK));
  }
};

// Touched by one thread at a time: main opens the link before the workers start and drops it after
// they join; in between only the worker whose stride covers the index uses it.
struct LoadPlayer {
  std::unique_ptr<EnetLink> link;
  bool connected = false, inRoom = false;
  double nextSend = 0;
};

// Main alone moves the phase, and only forward; a failed start-up jumps straight to Done, which
// ends the workers' loops.
enum Phase { Joining, Settling, Measuring, Draining, Done };

// The plain fields rely on ordering: interval, clients and roomSize are set before the threads
// exist, and start is written before the atomic store of Settling that tells workers to read it.
struct Shared {
  std::atomic<int> phase{Joining};
  std::atomic<int> seated{0};
  std::atomic<uint64_t> sent{0}, received{0};
  double start = 0, interval = 0;
  int clients = 0, roomSize = 8;
};

// The first match wins. A name given last, without a value, is ignored, and text that is no number
// becomes 0.
int Arg(int argc, char** argv, const char* name, int def) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return def;
}

// One thread's share of the clients: every `stride`-th from `first`. A client is served when
// its socket has something, and all of them now and then for ENet's own timers.
void Drive(Shared& sh, std::vector<LoadPlayer>& players, size_t first, size_t stride, std::vector<double>& latencies) {
  std::vector<LinkEvent> events;
  std::string filler(48, 'x');
  bool spread = false;
  int ep = epoll_create1(0);
  for (size_t i = first; i < players.size(); i += stride) {
    epoll_event e{};
    e.events = EPOLLIN;
    // The player's index comes back with the event, so a ready socket leads straight to its
    // client.
    e.data.u64 = i;
    epoll_ctl(ep, EPOLL_CTL_ADD, players[i].link->SocketHandle(), &e);
  }
  auto serve = [&](size_t i) {
    LoadPlayer& p = players[i];
    events.clear();
    p.link->Poll(events);
    for (auto& e : events) {
      if (e.kind == LinkEvent::Kind::Connected) {
        p.connected = true;
        p.link->Send(proto::Encode(proto::Hello{proto::kProtocolVersion, "citygame", "load", "p" + std::to_string(i), ""}), true);
        proto::RoomOptionsW o;
        o.maxPlayers = sh.roomSize;
        // Consecutive indices share a room: with 8 to a room, 0 to 7 join room-0 and 8 to 15
        // room-1. The strides put such neighbours on different threads when there are several.
        p.link->Send(proto::Encode(proto::JoinOrCreate{"room-" + std::to_string(i / size_t(sh.roomSize)), o, {}}), true);
        p.link->Flush();
        continue;
      }
      if (e.kind != LinkEvent::Kind::Data) continue;
      proto::Message m;
      if (!proto::Decode(e.data, m)) continue;
      // inRoom keeps a repeated RoomJoined from counting twice in seated, which main compares with
      // the number of clients.
      if (std::holds_alternative<proto::RoomJoined>(m) && !p.inRoom) {
        p.inRoom = true;
        sh.seated.fetch_add(1);
      }
      if (auto* c = std::get_if<proto::RpcCall>(&m); c && !c->args.empty()) {
        // Loaded once, so both tests below judge the message by the same phase. The first argument
        // is the sender's clock reading, put there by the send loop.
        int ph = sh.phase.load();
        if (ph == Measuring || ph == Draining) latencies.push_back(SteadySeconds() - c->args[0].asDouble());
        if (ph == Measuring) sh.received.fetch_add(1, std::memory_order_relaxed);
      }
    }
  };
  double nextSweep = 0;
  std::vector<epoll_event> ready(256);
  while (sh.phase.load() != Done) {
    int phase = sh.phase.load();
    if (phase == Settling && !spread) {
      // Spread the first sends over one interval so the load is even.
      for (size_t i = first; i < players.size(); i += stride)
        players[i].nextSend = sh.start + sh.interval * double(i) / double(players.size());
      // Once per worker. With 2000 players and a 0.1 s interval, player 1000 first sends 0.05 s
      // after start.
      spread = true;
    }
    double now = SteadySeconds();
    if (phase == Measuring)
      for (size_t i = first; i < players.size(); i += stride) {
        LoadPlayer& p = players[i];
        if (!p.inRoom || now < p.nextSend) continue;
        // Advances from the due time, not from now, so a late pass doesn't lower the rate; a
        // client that is behind catches up by one call per pass.
        p.nextSend += sh.interval;
        // A call to a scene view of the room (id 1): the server relays it to the others.
        proto::Rpc call{1, "CreateChatItem", {Value(SteadySeconds()), Value(int32_t(i)), Value(filler)}, Target::Others, -1,
                        Buffering::Append};
        p.link->Send(proto::Encode(proto::Message(call)), true);
        p.link->Flush();
        sh.sent.fetch_add(1, std::memory_order_relaxed);
      }
    if (now >= nextSweep) {
      nextSweep = now + 0.02;
      for (size_t i = first; i < players.size(); i += stride) serve(i);
    }
    // The 1 ms limit bounds how long a due send or a phase change waits on quiet sockets. Sockets
    // beyond the 256 slots stay ready for the next call.
    int n = epoll_wait(ep, ready.data(), int(ready.size()), 1);
    for (int k = 0; k < n; ++k) serve(size_t(ready[size_t(k)].data.u64));
  }
  close(ep);
}

}  // namespace

int main(int argc, char** argv) {
  Shared sh;
  sh.clients = Arg(argc, argv, "--clients", 2000);
  // At least 2, since calls go to the others of the room.
  sh.roomSize = std::max(2, Arg(argc, argv, "--room-size", 8));
  const int rate = Arg(argc, argv, "--rate", 10);
  const int seconds = Arg(argc, argv, "--seconds", 10);
  const int threads = std::max(1, Arg(argc, argv, "--threads", 4));
  Server server;
  if (!server.Start(sh.clients)) {
    std::fprintf(stderr, "net_load_bench: roomserver did not start\n");
    return 1;
  }
  // Sized once: the workers hold a reference to it and index it without a lock.
  std::vector<LoadPlayer> players(static_cast<size_t>(sh.clients));
  std::string err;
  for (auto& p : players) {
    p.link = EnetLink::Open("127.0.0.1", uint16_t(server.port), err);
    if (!p.link) {
      std::fprintf(stderr, "net_load_bench: %s\n", err.c_str());
      return 1;
    }
  }
  sh.interval = 1.0 / rate;
  std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
  // One list per thread needs no lock. The defaults reserve 2000 * 10 * 10 * 8 / 4 = 400000
  // entries each, so growing doesn't disturb the measurement.
  for (auto& l : latencies) l.reserve(size_t(sh.clients) * size_t(rate) * size_t(seconds) * size_t(sh.roomSize) / size_t(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back(Drive, std::ref(sh), std::ref(players), size_t(t), size_t(threads), std::ref(latencies[size_t(t)]));
  auto stop = [&](int code) {
    // The order matters: workers still poll the links until they have seen Done and joined.
    sh.phase = Done;
    for (auto& w : workers) w.join();
    for (auto& p : players) p.link->Vanish();
    return code;
  };

  // Everyone in: connected and seated.
  double deadline = SteadySeconds() + 30;
  while (SteadySeconds() < deadline && sh.seated.load() < sh.clients) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A partly seated load would make the expected rate below meaningless, so it ends the run.
  if (sh.seated.load() != sh.clients) {
    std::fprintf(stderr, "net_load_bench: only %d of %d clients got into a room\n", sh.seated.load(), sh.clients);
    return stop(1);
  }
  // Settle, then measure.
  sh.start = SteadySeconds() + 0.5;
  sh.phase = Settling;
  while (SteadySeconds() < sh.start) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  double cpu0 = server.CpuSeconds();
  sh.phase = Measuring;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double cpu1 = server.CpuSeconds();
  // Late arrivals of what was sent in time still count for latency, not for the rate.
  sh.phase = Draining;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop(0);

  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  // Takes the sorted value at index q * size, held to the last one: of 200 samples, p99 is
  // all[198].
  auto pct = [&](double q) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(q * double(all.size())))]; };
  uint64_t sent = sh.sent.load(), received = sh.received.load();
  std::printf("clients %d in rooms of %d, %d calls a second each, %d s, %d client threads\n", sh.clients, sh.roomSize, rate,
              seconds, threads);
  // Each call reaches roomSize - 1 others: 2000 * 10 * 7 = 140000 a second by default. The
  // expected figure takes every room as full.
  std::printf("sent %llu calls, relayed %llu messages: %.0f relayed per second (expected %.0f)\n",
              (unsigned long long)sent, (unsigned long long)received, double(received) / seconds,
              double(sh.clients) * rate * (sh.roomSize - 1));
  std::printf("relay latency: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", pct(0.5) * 1e3, pct(0.99) * 1e3,
              (all.empty() ? 0.0 : all.back()) * 1e3);
  std::printf("roomserver processor time: %.2f s over %d s (%.0f%% of one core)\n", cpu1 - cpu0, seconds,
              100.0 * (cpu1 - cpu0) / seconds);
  return 0;
}
