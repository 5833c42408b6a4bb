#pragma once
namespace world {
void RegisterTypes();
}  // namespace world
