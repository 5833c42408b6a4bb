#pragma once
// The players of the room as rows, rebuilt shortly after the list starts and
// whenever someone enters or leaves.
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/net/CallbacksComponent.h"
#include "rooms/PlayerListItem.h"

namespace rooms {

class PlayerListing : public net::CallbacksComponent {
 public:
  engine::Ref<engine::GameObject> content;
  engine::TemplateRef playerItemPrefab;
  engine::Ref<engine::Transform> mapCamera;
  std::vector<engine::Ref<PlayerListItem>> playerItemList;

  static void Fields(engine::FieldTable<PlayerListing>& t) {
    t.field("content", &PlayerListing::content)
        .field("playerItemPrefab", &PlayerListing::playerItemPrefab)
        .field("mapCamera", &PlayerListing::mapCamera);
  }

  void Start() override;
  void UpdatePlayerListing();
  void onPlayerEntered(const net::Player&) override { UpdatePlayerListing(); }
  void onPlayerLeft(const net::Player&) override { UpdatePlayerListing(); }

 private:
  engine::Routine FirstListing();
};

}  // namespace rooms
