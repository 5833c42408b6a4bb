// What a phone of the match shows of the room's chat and its player list.
#include "MatchRunner.h"

#include "data/ColorText.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Ui.h"
#include "rooms/PlayerListing.h"
#include "rooms/PlayerManager.h"

namespace citygame {

// Lines come in the order of the chat panel's children. A bad index, a missing manager or a
// missing panel gives the same empty list as a silent chat.
std::vector<std::string> MatchRunner::ChatLog(int client) const {
  std::vector<std::string> out;
  if (client < 0 || size_t(client) >= runtime_->clientCount()) return out;
  auto* hub = runtime_->client(size_t(client)).scene().FindObjectOfType<rooms::PlayerManager>();
  if (!hub || !hub->contentChat) return out;
  for (auto* t : hub->contentChat->transform().children()) {
    // A line already marked for destruction can still hang under the panel, so it is passed over.
    if (t->gameObject().destroyPending()) continue;
    if (auto* text = t->gameObject().GetComponentInChildren<engine::Text>(true))
      out.push_back(text->text + " (" + data::ColorText::ToRGB(text->color) + ")");
  }
  return out;
}

// Rows keep the list's own order; one that is gone or has no name text is skipped, so the result
// can be shorter than playerItemList.
std::vector<std::string> MatchRunner::PlayerList(int client) const {
  std::vector<std::string> out;
  if (client < 0 || size_t(client) >= runtime_->clientCount()) return out;
  auto* list = runtime_->client(size_t(client)).scene().FindObjectOfType<rooms::PlayerListing>();
  if (!list) return out;
  for (auto& row : list->playerItemList)
    if (row && row->playerNameText)
      out.push_back(row->playerNameText->text + " (" + data::ColorText::ToRGB(row->playerNameText->color) + ")");
  return out;
}

}  // namespace citygame
