#pragma once
// A tree that blocks the way in level 1. A collision by the player's body (tag "Animal") while an axe
// swing is live (ObjectivesManager::attacking) knocks it down: the wood burst shows at the tree, the
// objective manager removes the tree (barrier off, "Find your Way" done, wood-break sound) and the
// tree shatters into flying fragments. A collision while no swing is live, or by anything else (a
// barbarian, a fragment), does nothing. The tree needs a solid (non-trigger) collider.
#include "platform/engine.hpp"
#include "platform/physics/physics_world.hpp"

namespace canopy {

class TreeCutting : public Component {
  public:
    ObjRef destroyParticles;  // optional wood-burst effect, switched on at the tree

    void onCollisionEnter(const Collision& c) override;
    static void reflect(TypeBuilder<TreeCutting>& t);
};

}  // namespace canopy
