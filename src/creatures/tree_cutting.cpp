/*
 * Fells a tree when the player's body hits it during a live axe swing; other collisions leave at
 * the first two checks.
 */
#include "creatures/tree_cutting.hpp"

#include "objectives/objectives_manager.hpp"
#include "platform/sdk/mesh_explosion.hpp"

namespace canopy {

void TreeCutting::onCollisionEnter(const Collision& c) {
    if (!c.gameObject || !c.gameObject->compareTag("Animal")) return;
    ObjectivesManager* om = ObjectivesManager::Instance.get();
    if (!om || !om->attacking) return;
    GameObject& tree = gameObject();
    if (GameObject* burst = destroyParticles.get()) {
        burst->setPosition(tree.position());
        burst->setActive(true);
    }
    // Reported while the tree is still whole; explodeMesh comes last because it breaks up this
    // very object.
    om->RemoveTree(ObjRef(&tree));
    explodeMesh(tree);
}

void TreeCutting::reflect(TypeBuilder<TreeCutting>& t) {
    t.field("destroyParticles", &TreeCutting::destroyParticles);
}
CANOPY_COMPONENT(TreeCutting)

}  // namespace canopy
