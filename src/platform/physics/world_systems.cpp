/*
 * Installs physics, then navigation, each only when the engine's lookup finds none, so an existing
 * system is kept.
 */
#include "platform/physics/world_systems.hpp"

#include "platform/nav/nav_world.hpp"
#include "platform/physics/physics_world.hpp"

namespace canopy {

void installWorldSystems(Engine& e) {
    if (!e.system<PhysicsWorld>()) e.addSystem(std::make_unique<PhysicsWorld>());
    if (!e.system<NavWorld>()) e.addSystem(std::make_unique<NavWorld>());
}

}  // namespace canopy
