#pragma once
// A guidance-line target (GameManager::ActiveInstance holds one per objective) and the logic of a
// pickable plank of level 2.
#include "platform/engine.hpp"

namespace canopy {

class Collectable : public Component {
  public:
    // For a plank: the index into GameManager::ActiveInstance that the line returns to when the plank
    // is dropped away from the bridge (its own objective target, 5 to 8).
    int plankLineRendererIndex = 0;

    static void reflect(TypeBuilder<Collectable>& t);
};

}  // namespace canopy
