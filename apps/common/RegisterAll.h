#pragma once
namespace citygame {
// Registers every component and data-asset type of every library linked in.
// Idempotent.
void RegisterAllTypes();
}  // namespace citygame
