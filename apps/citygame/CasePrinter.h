#pragma once
// What `citygame menu` prints of the loot cases and the level screen: both
// case grids, each level tile's state, the experience bar and every roulette
// as it ends; after the run, what the database holds for the account.
#include <functional>
#include <map>
#include <string>

#include "platform/backend/EmbeddedServer.h"
#include "platform/backend/Session.h"
#include "platform/engine/Client.h"
#include "platform/engine/Event.h"

namespace citygame {

class CasePrinter {
 public:
  using Print = std::function<void(const std::string&)>;
  CasePrinter(engine::Client& client, Print print);

  // Prints what changed since the last call; a new menu starts afresh.
  void Report();
  // The account's stored inventory, read from the store as the operator would.
  void PrintStored(backend::EmbeddedServer& server, backend::Session& session);

 private:
  engine::Client& client_;
  Print print_;
  int lastLoad_ = -1;
  std::string weaponGrid_, carGrid_, bar_;
  std::map<std::string, std::string> tiles_;
  bool rouletteShown_ = false;
  engine::Subscription log_;
};

}  // namespace citygame
