// A second game process on a store file: signs in and adds one to a node of
// its account, COUNT times, each by a database transaction.
//   store_counter DB DATADIR EMAIL PASSWORD COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Client.h"

namespace {

template <class T>
bool Wait(engine::Client& client, const backend::Task<T>& t) {
  for (int i = 0; i < 100000 && !t.done(); ++i) client.Step(1.0f / 60.0f);
  if (!t.done()) std::fprintf(stderr, "store_counter: a request never completed\n");
  else if (t.failed()) std::fprintf(stderr, "store_counter: %d %s\n", t.error().code, t.error().message.c_str());
  return t.done() && !t.failed();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: store_counter DB DATADIR EMAIL PASSWORD COUNT\n");
    return 2;
  }
  backend::Config config = backend::Config::ForTests();
  config.databasePath = argv[1];
  auto server = backend::EmbeddedServer::Open(config);
  if (!server->ok()) {
    std::fprintf(stderr, "store_counter: %s\n", server->failure().c_str());
    return 1;
  }
  engine::ClientOptions o;
  o.name = "counter";
  o.dataDir = argv[2];
  engine::Client client(o);
  auto session = backend::Session::Attach(client, server);
  auto signIn = session->auth().signIn(argv[3], argv[4]);
  if (!Wait(client, signIn)) return 1;
  backend::Path path{"users", signIn.result().uid, "count"};
  int count = std::atoi(argv[5]);
  for (int i = 0; i < count; ++i) {
    for (;;) {
      auto t = session->database().transaction(path, [](const engine::Json& v) {
        return backend::TxStep::Commit(v.is_number_integer() ? v.get<int>() + 1 : 1);
      });
      bool done = false;
      for (int f = 0; f < 100000 && !t.done(); ++f) client.Step(1.0f / 60.0f);
      if (!t.done()) return 1;
      if (t.failed() && t.error().code != backend::TransactionRetries) return Wait(client, t) ? 0 : 1;
      // A transaction that gave up committed nothing: asking again still adds exactly once.
      done = !t.failed() && t.result().committed;
      if (done) break;
    }
  }
  std::printf("added %d\n", count);
  return 0;
}
