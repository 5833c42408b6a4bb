#pragma once
namespace rooms {
// Launcher and RoomListItem, and the menu calls their controls may be bound to.
void RegisterTypes();
}  // namespace rooms
