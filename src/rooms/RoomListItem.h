/*
 * Holds the widgets of a room tile, the room entry it shows and the launcher that joins it. SetUp
 * stores the entry and fills the widgets, and OnClick reads it back.
 */
#pragma once
// One tile of the lobby's room list.
#include "platform/engine/Color.h"
#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ui.h"
#include "platform/net/Types.h"

namespace rooms {

// A forward declaration is enough for the Ref below; the source file includes the full type to
// call it.
class Launcher;

class RoomListItem : public engine::Component {
 public:
  engine::Ref<engine::Text> nameText, modeText, currentPlayersText, maxPlayersText;
  engine::Ref<engine::Image> itemBackground;
  engine::Color closedRoomColor = engine::Color(0.5f, 0.5f, 0.5f, 1.0f);
  engine::Ref<engine::Button> thisButton;
  // The tile's own copy of the entry, so a click does not depend on the list it came from.
  net::RoomEntry info;
  engine::Ref<Launcher> LauncherInstance;

  static void Fields(engine::FieldTable<RoomListItem>& t) {
    // OnClick is registered by name beside the fields, so a control can be bound to it.
    t.field("nameText", &RoomListItem::nameText)
        .field("modeText", &RoomListItem::modeText)
        .field("currentPlayersText", &RoomListItem::currentPlayersText)
        .field("maxPlayersText", &RoomListItem::maxPlayersText)
        .field("itemBackground", &RoomListItem::itemBackground)
        .field("closedRoomColor", &RoomListItem::closedRoomColor)
        .field("thisButton", &RoomListItem::thisButton)
        .method("OnClick", &RoomListItem::OnClick);
  }

  void SetUp(const net::RoomEntry& entry);
  // Joins the tile's room.
  void OnClick();
};

}  // namespace rooms
