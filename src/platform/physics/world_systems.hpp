#pragma once
// The engine systems of the game world: kinematic physics and navigation. The host installs them for
// every run; unit tests that need triggers, colliders or navigation install them on their own engine.
namespace canopy {
class Engine;
// Adds the physics world and the navigation system to `e` (once; a second call does nothing).
void installWorldSystems(Engine& e);
}  // namespace canopy
