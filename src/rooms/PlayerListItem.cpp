/*
 * Keeps a copy of the player a row stands for and uses its actor number to look the player up
 * again when the row is pressed. SetPlayerInfo has to run first, since FindPlayer starts from that
 * copy.
 */
#include "rooms/PlayerListItem.h"

#include "data/ColorText.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Transform.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"

namespace rooms {

void PlayerListItem::SetPlayerInfo(const net::Player& player) {
  // Stored before the text check, so FindPlayer works even on a row without a name text.
  playerList = player;
  if (!playerNameText) return;
  playerNameText->SetText(player.nickname);
  if (const net::Value* c = player.prop("NicknameColor"); c && c->isString() && !c->asString().empty())
    data::ColorText::TryParse(c->asString(), playerNameText->color);
}

void PlayerListItem::FindPlayer() {
  auto& net = net::Client::For(client());
  // The player as the room knows it now: its character may have started since the row was made.
  const net::Player* p = net.player(playerList.actor);
  const net::Value* id = p ? p->prop("CharacterViewID") : nullptr;
  if (!id) return;  // its character has not started yet
  // Logs a reason only when it differs from the last one, so repeated presses stay quiet.
  auto complain = [&](const std::string& why) {
    if (complained_ != why) engine::LogError("PlayerListItem: {0}'s CharacterViewID {1}", playerList.nickname, why);
    complained_ = why;
  };
  if (!id->isInt32()) return complain("is not a whole number (" + std::string(net::TypeName(id->type())) + ")");
  viewIdPlayer = id->asInt();
  net::NetView* v = net.findView(viewIdPlayer);
  if (!v) return complain("names no view (" + std::to_string(viewIdPlayer) + ")");
  if (!mapCamera) return;
  engine::Vec3 at = v->transform().position();
  // The camera keeps its own height: above a character at (10, 2, 30), a camera at height 80 goes
  // to (10, 80, 30).
  mapCamera->SetPosition({at.x, mapCamera->position().y, at.z});
}

}  // namespace rooms
