// citygame backend <outbox|verify|config|storage> ... [--db PATH]
// The operator's tools for the embedded backend of this installation.
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>

#include "Command.h"
#include "platform/backend/EmbeddedServer.h"

namespace {

const char* kUsage =
    "backend outbox [--last N] | verify LINK | config list | config set KEY VALUE"
    " | storage list | storage seed NAME FILE   [--db PATH]";

std::string When(double t) {
  std::time_t s = std::time_t(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&s));
  return buf;
}

// Prints the problem; the exit code is `code` (1: it failed, 2: it was asked wrongly).
int Fail(const std::string& what, int code = 1) {
  std::cerr << "citygame backend: " << what << "\n";
  return code;
}

int Backend(const std::vector<std::string>& raw) {
  citygame::Args args(raw);
  std::string bad;
  if (!args.Check({"--db", "--last"}, bad)) return Fail("unknown option '" + bad + "'", 2);
  std::vector<std::string> words;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == "--db" || raw[i] == "--last") {
      ++i;
      continue;
    }
    words.push_back(raw[i]);
  }
  auto is = [&](size_t n, std::initializer_list<const char*> w) {
    if (words.size() != n) return false;
    size_t i = 0;
    for (auto* x : w)
      if (words[i++] != x) return false;
    return true;
  };
  if (words.empty()) {
    std::cerr << "usage: citygame " << kUsage << "\n";
    return 2;
  }

  backend::Config config = backend::Config::Default();
  if (args.Has("--db")) config.databasePath = args.Get("--db");
  auto server = backend::EmbeddedServer::Open(config);
  if (!server->ok()) return Fail(server->failure());
  std::cout << "backend: " << config.databasePath << "\n";

  if (is(1, {"outbox"})) {
    double last = 20;
    if (!args.GetDouble("--last", 20, last) || last < 1) return Fail("--last needs a positive number", 2);
    auto mails = server->Outbox(size_t(last));
    if (mails.empty()) std::cout << "The outbox is empty.\n";
    for (auto& m : mails)
      std::cout << "#" << m.id << "  " << When(m.sentAt) << "  to " << m.recipient << "\n  " << m.subject << "\n  "
                << m.link << "\n";
    return 0;
  }
  if (words.size() == 2 && words[0] == "verify") {
    auto r = server->OpenVerificationLink(words[1]);
    if (!r.ok()) return Fail(r.error->message);
    std::cout << "The address is verified.\n";
    return 0;
  }
  if (is(2, {"config", "list"})) {
    auto values = server->RemoteConfigValues();
    if (!values.ok()) return Fail(values.error->message);
    for (auto& [k, v] : values.value) std::cout << k << " = " << v << "\n";
    return 0;
  }
  if (words.size() == 4 && words[0] == "config" && words[1] == "set") {
    auto r = server->SetRemoteConfig(words[2], words[3]);
    if (!r.ok()) return Fail(r.error->message);
    std::cout << words[2] << " = " << words[3] << "\n";
    return 0;
  }
  if (is(2, {"storage", "list"})) {
    for (auto& [name, size] : server->ListObjects()) std::cout << name << "  " << size << " bytes\n";
    return 0;
  }
  if (words.size() == 4 && words[0] == "storage" && words[1] == "seed") {
    std::ifstream in(words[3], std::ios::binary);
    if (!in) return Fail("cannot read '" + words[3] + "'");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto r = server->SeedObject(words[2], bytes);
    if (!r.ok()) return Fail(r.error->message);
    std::cout << "Seeded " << words[2] << " (" << bytes.size() << " bytes).\n";
    return 0;
  }
  std::cerr << "usage: citygame " << kUsage << "\n";
  return 2;
}

citygame::Command kBackend("backend", kUsage, Backend);

}  // namespace
