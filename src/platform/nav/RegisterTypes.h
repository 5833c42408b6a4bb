#pragma once
namespace nav {
// NavMeshSurface, NavMeshLink and NavMeshAgent.
void RegisterTypes();
}  // namespace nav
