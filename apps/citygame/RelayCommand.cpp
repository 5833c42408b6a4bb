// citygame relay --port N [--db PATH] [--chat-id N] [--cert FILE --key FILE] [--rate N/BURST] [--quiet]
// The community chat's relay on 127.0.0.1: "/send-message" takes a player's
// POST, "/ws-chat" hands every accepted text to every open socket. A text
// is passed on only with the sender's id token (checked against the
// backend: a verified account), to our chat id, starting with the account's
// display name and ": ", within the length and rate caps. The token is
// never logged. Once it listens it prints "relay listening on 127.0.0.1:<port>".
#include <atomic>
#include <charconv>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "Command.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/backend/Utf8.h"
#include "platform/engine/Json.h"
#include "platform/web/RelayServer.h"

namespace citygame {
namespace {

// Turns command line options into a running chat relay and decides, POST by POST, whether a text
// may go out. RunRelay checks the options first, then opens the store, fills one Relay and only
// then starts the web server, whose callback hands each POST to Relay::Check. Check works from the
// store, the chat id and the per-account RateCaps, and its verdict carries either the text to pass
// on or a refusal. The main thread then just waits for the stop flag. Exit code 2 means bad
// options, 1 a file, store or server that failed.
std::atomic<bool> gStop{false};
// Only stores a flag, since little else is allowed inside a signal handler; the loop at the end of
// RunRelay polls it every 50 ms.
void OnSignal(int) { gStop = true; }

constexpr size_t kMaxTextBytes = 4096;

// Per account: `perSecond` texts a second on average, `burst` at once.
class RateCaps {
 public:
  RateCaps(double perSecond, double burst) : rate_(perSecond), burst_(burst) {}
  // A token bucket: each text costs one token and time refills them up to the burst. With rate 2
  // and burst 10 a new account can send 10 texts at once, the next is refused, and half a second
  // later one more passes.
  bool Take(const std::string& uid) {
    double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // An account's first text finds a full bucket stamped with the present time, so the refill
    // below adds nothing to it.
    auto [it, fresh] = buckets_.try_emplace(uid, Bucket{burst_, now});
    Bucket& b = it->second;
    b.tokens = std::min(burst_, b.tokens + (now - b.at) * rate_);
    // Stamped on a refusal too, because the refill up to now is already counted in the tokens;
    // part tokens are kept for the next try.
    b.at = now;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
  }

 private:
  struct Bucket {
    double tokens, at;
  };
  double rate_, burst_;
  std::map<std::string, Bucket> buckets_;
};

// Holds no lock of its own although Check changes the caps, so the caller must run one Check at a
// time.
struct Relay {
  std::shared_ptr<backend::EmbeddedServer> store;
  int64_t chatId = -1;
  RateCaps caps{2, 10};
  bool quiet = false;

  web::RelayServer::Verdict Refuse(int status, const std::string& why) {
    if (!quiet) std::cerr << "relay: refused: " << why << "\n";
    return {status, "", why};
  }

  // The sender is settled before the body is parsed, and the first failed test decides the status.
  web::RelayServer::Verdict Check(const web::RelayServer::Post& post) {
    const std::string bearer = "Bearer ";
    if (post.authorization.rfind(bearer, 0) != 0) return Refuse(401, "no id token");
    auto user = store->UserOfIdToken(post.authorization.substr(bearer.size()));
    if (!user) return Refuse(401, "the id token does not check out");
    if (!user->emailVerified) return Refuse(403, "the account's address is not verified");
    if (!user->displayName || user->displayName->empty()) return Refuse(403, "the account has no display name");
    if (post.contentType.rfind("application/json", 0) != 0) return Refuse(415, "not JSON");
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next test
    // catches.
    engine::Json body = engine::Json::parse(post.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("chat_id") || !body.contains("text") ||
        !body["chat_id"].is_number_integer() || !body["text"].is_string())
      return Refuse(400, "the body is not {\"chat_id\": number, \"text\": string}");
    // An unsigned number past the signed range would wrap onto a real chat id.
    const engine::Json& id = body["chat_id"];
    // For example 18446744073709551615 would turn into -1, which is the default chat id.
    if ((id.is_number_unsigned() && id.get<uint64_t>() > uint64_t(INT64_MAX)) || id.get<int64_t>() != chatId)
      return Refuse(403, "another chat id");
    std::string text = body["text"].get<std::string>();
    const std::string prefix = *user->displayName + ": ";
    if (!backend::IsUtf8(text)) return Refuse(400, "the text is not UTF-8");
    if (text.size() > kMaxTextBytes) return Refuse(413, "the text is longer than " + std::to_string(kMaxTextBytes) + " bytes");
    // For the name Ann, "Ann: hi" passes, while "Ann: " alone is refused as an empty message.
    if (text.rfind(prefix, 0) != 0 || text.size() == prefix.size())
      return Refuse(403, "the text does not start with the sender's name");
    // Comes last, so a text refused for another reason costs the account no token.
    if (!caps.Take(user->uid)) return Refuse(429, "too many texts from one account");
    if (!quiet) std::cerr << "relay: passed on " << text.size() << " bytes from " << *user->displayName << "\n";
    return {200, std::move(text), "ok"};
  }
};

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// A whole number as text, within 64 signed bits; nothing else (no fraction, exponent, NaN or blanks).
bool ParseChatId(const std::string& text, int64_t& out) {
  const char* end = text.data() + text.size();
  // from_chars reports overflow through ec and stops at the first odd character, so "12a" fails
  // because the end is not reached.
  auto [at, ec] = std::from_chars(text.data(), end, out);
  return !text.empty() && ec == std::errc() && at == end;
}

// "2/10" gives rate 2 and burst 10; a plain "5" gives 5 for both.
bool ParseRate(const std::string& text, double& rate, double& burst) {
  size_t slash = text.find('/');
  char* end = nullptr;
  rate = std::strtod(text.c_str(), &end);
  // Written as a negation so that NaN is refused as well.
  if (end == text.c_str() || !(rate > 0)) return false;
  burst = rate;
  if (slash == std::string::npos) return *end == '\0';
  // The rate must end exactly at the slash, so "2x/10" is refused.
  if (size_t(end - text.c_str()) != slash) return false;
  burst = std::strtod(text.c_str() + slash + 1, &end);
  // A text costs a whole token, so a given burst below 1 would never let one through; "2/" reads
  // as 0 and fails here.
  return *end == '\0' && burst >= 1;
}

int RunRelay(const std::vector<std::string>& raw) {
  Args args(raw);
  std::string bad;
  if (!args.Check({"--port", "--db", "--chat-id", "--cert", "--key", "--rate", "--quiet"}, bad)) {
    std::cerr << "citygame relay: unknown option " << bad << "\n";
    return 2;
  }
  // --quiet is left out because it takes no value.
  for (const char* flag : {"--port", "--db", "--chat-id", "--cert", "--key", "--rate"})
    if (args.Has(flag) && args.Get(flag, "").empty()) {
      std::cerr << "citygame relay: " << flag << " needs a value\n";
      return 2;
    }
  double port = -1;
  if (!args.Has("--port")) {
    std::cerr << "citygame relay: --port is required (0 picks a free one)\n";
    return 2;
  }
  // The round trip through int refuses fractions: 80.5 becomes 80 and no longer matches.
  if (!args.GetDouble("--port", -1, port) || port < 0 || port > 65535 || port != double(int(port))) {
    std::cerr << "citygame relay: --port needs a port number\n";
    return 2;
  }
  // Stays -1 unless the option or, failing that, a non-empty CITYGAME_CHAT_ID replaces it.
  int64_t chatId = -1;
  const char* envChat = std::getenv("CITYGAME_CHAT_ID");
  if (args.Has("--chat-id")) {
    if (!ParseChatId(args.Get("--chat-id"), chatId)) {
      std::cerr << "citygame relay: --chat-id needs a whole number of at most 64 bits\n";
      return 2;
    }
  } else if (envChat && *envChat && !ParseChatId(envChat, chatId)) {
    std::cerr << "citygame relay: CITYGAME_CHAT_ID needs a whole number of at most 64 bits\n";
    return 2;
  }
  double rate = 2, burst = 10;
  if (args.Has("--rate") && !ParseRate(args.Get("--rate"), rate, burst)) {
    std::cerr << "citygame relay: --rate needs N or N/BURST\n";
    return 2;
  }
  web::RelayServer::Options o;
  o.port = uint16_t(port);
  if (args.Has("--cert") != args.Has("--key")) {
    std::cerr << "citygame relay: --cert and --key go together\n";
    return 2;
  }
  if (args.Has("--cert") && (!ReadFile(args.Get("--cert"), o.certPem) || !ReadFile(args.Get("--key"), o.keyPem))) {
    std::cerr << "citygame relay: cannot read the certificate or its key\n";
    return 1;
  }

  backend::Config config = backend::Config::Default();
  if (args.Has("--db")) config.databasePath = args.Get("--db");
  // Declared before the server, as is the mutex, so both outlive it: its callback holds references
  // to them.
  Relay relay;
  relay.store = backend::EmbeddedServer::Open(config);
  if (!relay.store->ok()) {
    std::cerr << "citygame relay: the backend store does not open: " << relay.store->failure() << "\n";
    return 1;
  }
  relay.chatId = chatId;
  relay.caps = RateCaps(rate, burst);
  relay.quiet = args.Has("--quiet");

  std::mutex mu;  // the server checks one POST at a time; the lock keeps that true whatever it becomes
  web::RelayServer server(o, [&](const web::RelayServer::Post& p) {
    std::lock_guard<std::mutex> lock(mu);
    return relay.Check(p);
  });
  if (!server.ok()) {
    std::cerr << "citygame relay: " << server.failure() << "\n";
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Writing to a socket the other side has closed then returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  // Asks the server for the port, since with --port 0 the number is known only after it listens.
  std::printf("relay listening on 127.0.0.1:%u\n", unsigned(server.port()));
  // Output to a pipe is buffered, so without the flush a waiting program would not see the line
  // while the relay runs.
  std::fflush(stdout);
  while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}

Command relayCommand("relay",
                     "relay --port N [--db PATH] [--chat-id N] [--cert FILE --key FILE] [--rate N/BURST] [--quiet]",
                     RunRelay);

}  // namespace
}  // namespace citygame
