#pragma once
// One row of the in-room player list: the player's network name in its
// nickname colour; pressing it moves the map camera over that player's character.
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Ui.h"
#include "platform/net/Types.h"

namespace rooms {

class PlayerListItem : public engine::Component {
 public:
  engine::Ref<engine::Text> playerNameText;
  net::Player playerList;  // the player the row stands for
  int viewIdPlayer = 0;    // that player's character view, once looked up
  engine::Ref<engine::Transform> mapCamera;

  static void Fields(engine::FieldTable<PlayerListItem>& t) {
    t.field("playerNameText", &PlayerListItem::playerNameText).method("FindPlayer", &PlayerListItem::FindPlayer);
  }

  void SetPlayerInfo(const net::Player& player);
  // Bound to the row's button.
  void FindPlayer();

 private:
  std::string complained_;  // the last bad view id logged: a press again logs nothing new
};

}  // namespace rooms
