// citygame backend <outbox|verify|config|storage> ... [--db PATH]
// The operator's tools for the embedded backend of this installation.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include "Command.h"
#include "platform/backend/AccessRules.h"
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

int Usage() {
  std::cerr << "usage: citygame " << kUsage << "\n";
  return 2;
}

// Control characters of stored values are shown escaped, so a value cannot
// forge lines of the listing or move the terminal's cursor.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

// The whole file, or a reason it cannot be had.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return why = "'" + path + "' does not exist", false;
  if (!std::filesystem::is_regular_file(path, ec)) return why = "'" + path + "' is not a file", false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return why = "cannot read '" + path + "'", false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return why = "cannot read '" + path + "'", false;
  return true;
}

int Backend(const std::vector<std::string>& raw) {
  // The whole command line is checked before the store is opened: a typo
  // must not create a store, or a file named after a word.
  std::optional<std::string> db;
  std::optional<std::string> lastText;
  std::vector<std::string> words;
  for (size_t i = 0; i < raw.size(); ++i) {
    const std::string& a = raw[i];
    if (a == "--db" || a == "--last") {
      bool hasValue = i + 1 < raw.size() && !raw[i + 1].empty() && raw[i + 1].rfind("--", 0) != 0;
      if (!hasValue) return Fail(a == "--db" ? "--db needs the path of the store file" : "--last needs a number", 2);
      (a == "--db" ? db : lastText) = raw[++i];
    } else if (a.rfind("--", 0) == 0) {
      return Fail("unknown option '" + a + "'", 2);
    } else {
      words.push_back(a);
    }
  }
  auto is = [&](size_t n, std::initializer_list<const char*> w) {
    if (words.size() != n) return false;
    size_t i = 0;
    for (auto* x : w)
      if (words[i++] != x) return false;
    return true;
  };
  enum class Verb { Outbox, Verify, ConfigList, ConfigSet, StorageList, StorageSeed };
  Verb verb;
  if (is(1, {"outbox"})) verb = Verb::Outbox;
  else if (words.size() == 2 && words[0] == "verify") verb = Verb::Verify;
  else if (is(2, {"config", "list"})) verb = Verb::ConfigList;
  else if (words.size() == 4 && words[0] == "config" && words[1] == "set") verb = Verb::ConfigSet;
  else if (is(2, {"storage", "list"})) verb = Verb::StorageList;
  else if (words.size() == 4 && words[0] == "storage" && words[1] == "seed") verb = Verb::StorageSeed;
  else return Usage();

  double last = 20;
  if (lastText) {
    if (verb != Verb::Outbox) return Fail("--last is for outbox only", 2);
    char* end = nullptr;
    last = std::strtod(lastText->c_str(), &end);
    if (*end != '\0' || !(last >= 1) || last > 1e9) return Fail("--last needs a positive number", 2);
  }
  std::vector<uint8_t> seedBytes;
  if (verb == Verb::StorageSeed) {
    if (!backend::AccessRules::IsObjectName(words[2]))
      return Fail("'" + words[2] + "' is not an object name (letters, digits, '.', '_', '-')", 2);
    std::string why;
    if (!ReadFile(words[3], seedBytes, why)) return Fail(why);
  }

  backend::Config config = backend::Config::Default();
  if (db) config.databasePath = *db;
  // A store in memory is gone when the verb ends: whatever it said it saved would be lost.
  if (config.databasePath == ":memory:") return Fail("the operator's tools need a store file, not ':memory:'", 2);
  auto server = backend::EmbeddedServer::Open(config);
  if (!server->ok()) return Fail(server->failure());
  std::cout << "backend: " << config.databasePath << "\n";

  switch (verb) {
    case Verb::Outbox: {
      // A store that cannot be read is a failure, never an empty outbox.
      auto mails = server->Outbox(size_t(last));
      if (!mails.ok()) return Fail(mails.error->message);
      if (mails.value.empty()) std::cout << "The outbox is empty.\n";
      for (auto& m : mails.value)
        std::cout << "#" << m.id << "  " << When(m.sentAt) << "  to " << Printable(m.recipient) << "\n  "
                  << Printable(m.subject) << "\n  " << Printable(m.link) << "\n";
      return 0;
    }
    case Verb::Verify: {
      auto r = server->OpenVerificationLink(words[1]);
      if (!r.ok()) return Fail(r.error->message);
      std::cout << "The address is verified.\n";
      return 0;
    }
    case Verb::ConfigList: {
      auto values = server->RemoteConfigValues();
      if (!values.ok()) return Fail(values.error->message);
      for (auto& [k, v] : values.value) std::cout << Printable(k) << " = " << Printable(v) << "\n";
      return 0;
    }
    case Verb::ConfigSet: {
      auto r = server->SetRemoteConfig(words[2], words[3]);
      if (!r.ok()) return Fail(r.error->message);
      std::cout << Printable(words[2]) << " = " << Printable(words[3]) << "\n";
      return 0;
    }
    case Verb::StorageList: {
      auto objects = server->ListObjects();
      if (!objects.ok()) return Fail(objects.error->message);
      for (auto& [name, size] : objects.value) std::cout << name << "  " << size << " bytes\n";
      return 0;
    }
    case Verb::StorageSeed: {
      auto r = server->SeedObject(words[2], seedBytes);
      if (!r.ok()) return Fail(r.error->message);
      std::cout << "Seeded " << words[2] << " (" << seedBytes.size() << " bytes).\n";
      return 0;
    }
  }
  return Usage();
}

citygame::Command kBackend("backend", kUsage, Backend);

}  // namespace
