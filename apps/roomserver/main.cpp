// roomserver: the room logic on UDP, for game processes on one machine.
//   roomserver --port N [options]   (roomserver --help lists them)
// With --port 0 it takes a free port. Once it listens it prints
// "roomserver listening on <address>:<port>" on stdout.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/backend/Config.h"
#include "platform/engine/Log.h"
#include "platform/net/EnetServer.h"
#include "rooms/AccountVerifier.h"

namespace {

// Turns the command line into one options struct, starts the UDP server with it, then blocks in
// the run loop, which is handed a stop flag that SIGINT and SIGTERM set. Numeric values are
// range-checked before they are stored, and a bad argument ends the program before the server is
// created. The exit code is 2 for a bad command line, 1 when the server cannot start.
std::atomic<bool> gStop{false};
// Only stores to the atomic, since little else is allowed inside a signal handler.
void OnSignal(int) { gStop = true; }

// Accepts the text only if strtol consumes all of it and the value lies in [min, max]; out is
// untouched on failure. The text[0] test is needed because an empty string also leaves end at the
// terminator and would pass as 0. Numbers too big for a long come back clamped to its limits,
// which the ranges used here reject.
bool ParseNumber(const char* text, long min, long max, long& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!text[0] || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

const char* const kUsage =
    "usage: roomserver --port N [options]\n"
    "  --port N                 UDP port to listen on (0: any free port)\n"
    "  --bind ADDRESS           IPv4 address to listen on (default 127.0.0.1)\n"
    "  --max-clients N          connections at once (default 1024)\n"
    "  --max-per-address N      connections from one address (default 32; 0: no limit)\n"
    "  --peer-timeout-ms N      silence before a connection counts as lost (default: ENet's)\n"
    "  --max-player-ttl S       longest a dropped player's seat is kept, in seconds (default 300)\n"
    "  --lobby-interval-ms N    least time between two room lists to a lobby member (default 250)\n"
    "  --rate KIND=N[/BURST]    messages a second one connection may send of a kind (0: no limit);\n"
    "                           kinds: session, room, props, objects, calls, streams, events\n"
    "  --no-rate-limits         no per-connection message rate limits (load tests)\n"
    "  --db PATH                backend store whose accounts sign-in tokens are checked against\n"
    "                           (default: the installation's, opened at the first signed-in player)\n"
    "  --quiet                  errors only in the log\n"
    "  -h, --help               this text\n";

// "calls=300/1000": the kind's rate and burst (the burst defaults to twice the rate).
bool ParseRate(const std::string& text, net::RateLimits& limits) {
  static const std::pair<const char*, net::MessageKind> kKinds[] = {
      {"session", net::MessageKind::Session}, {"room", net::MessageKind::RoomOps},  {"props", net::MessageKind::Props},
      {"objects", net::MessageKind::Objects}, {"calls", net::MessageKind::Calls},   {"streams", net::MessageKind::Streams},
      {"events", net::MessageKind::Events}};
  size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  std::string kind = text.substr(0, eq), value = text.substr(eq + 1);
  size_t slash = value.find('/');
  long rate = 0, burst = 0;
  // With no slash, substr(0, npos) is the whole value: "calls=300" gives rate 300 and burst 600,
  // while "calls=300/1000" keeps 1000. "calls=300/" fails because the empty burst is not a number.
  if (!ParseNumber(value.substr(0, slash).c_str(), 0, 1000000, rate)) return false;
  burst = rate * 2;
  if (slash != std::string::npos && !ParseNumber(value.substr(slash + 1).c_str(), 1, 10000000, burst)) return false;
  for (auto& [name, k] : kKinds)
    if (kind == name) {
      limits.of(k) = net::Rate{double(rate), double(burst)};
      return true;
    }
  return false;
}

int Usage() {
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  net::EnetServerOptions opt;
  bool havePort = false, quiet = false;
  std::string dbPath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i onto the value so that the loop does not read it as an option; null means the option
    // was the last argument.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    long v = 0;
    if (a == "--port") {
      const char* t = next();
      if (!t || !ParseNumber(t, 0, 65535, v)) return Usage();
      opt.port = uint16_t(v);
      havePort = true;
    } else if (a == "--bind") {
      const char* t = next();
      if (!t) return Usage();
      opt.bind = t;
    } else if (a == "--max-clients") {
      const char* t = next();
      if (!t || !ParseNumber(t, 1, 4095, v)) return Usage();
      opt.maxPeers = size_t(v);
      opt.room.maxPeers = size_t(v);
    } else if (a == "--peer-timeout-ms") {
      const char* t = next();
      if (!t || !ParseNumber(t, 100, 600000, v)) return Usage();
      opt.peerTimeoutMs = uint32_t(v);
    } else if (a == "--max-per-address") {
      const char* t = next();
      if (!t || !ParseNumber(t, 0, 4095, v)) return Usage();
      opt.maxPerAddress = size_t(v);
    } else if (a == "--max-player-ttl") {
      const char* t = next();
      if (!t || !ParseNumber(t, 1, 86400, v)) return Usage();
      opt.room.maxPlayerTtl = double(v);
    } else if (a == "--lobby-interval-ms") {
      const char* t = next();
      if (!t || !ParseNumber(t, 0, 60000, v)) return Usage();
      opt.room.lobbyListInterval = double(v) / 1000.0;
    } else if (a == "--rate") {
      const char* t = next();
      if (!t || !ParseRate(t, opt.room.rates)) return Usage();
    } else if (a == "--no-rate-limits") {
      // Replaces the whole table, so order matters: a --rate given later still applies, one given
      // earlier is lost.
      opt.room.rates = net::RateLimits::None();
    } else if (a == "--db") {
      const char* t = next();
      // ":memory:" is SQLite's name for a private in-memory database, which could not hold
      // accounts made by another process.
      if (!t || !t[0] || std::string(t) == ":memory:") return Usage();
      dbPath = t;
    } else if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--quiet") {
      quiet = true;
    } else {
      return Usage();
    }
  }
  // Port 0 is a valid choice, so a separate flag records whether the option was given.
  if (!havePort) return Usage();
  if (quiet) engine::LogSink::SetMinimumLevel(engine::LogLevel::Error);

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // By default, writing to a closed pipe, such as stdout after its reader has gone, would kill the
  // process; ignored, the write just fails.
  std::signal(SIGPIPE, SIG_IGN);

  net::EnetServer server;
  std::string error;
  if (!server.Start(opt, error)) {
    std::cerr << "roomserver: " << error << "\n";
    return 1;
  }
  backend::Config store = backend::Config::Default();
  if (!dbPath.empty()) store.databasePath = dbPath;
  server.server().SetVerifier(std::make_shared<rooms::AccountVerifier>(store));
  // Prints the server's own port, because opt.port is 0 when any free port was asked for.
  std::printf("roomserver listening on %s:%u\n", opt.bind.c_str(), unsigned(server.port()));
  // Stdout is block-buffered when it is a pipe, so without the flush a parent process waiting for
  // this line could miss it while Run blocks.
  std::fflush(stdout);
  server.Run(gStop);
  return 0;
}
