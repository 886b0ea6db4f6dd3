#pragma once
// Creates a scene of five gorilla figures dressed in the player's skin.
#include "platform/engine.hpp"

namespace canopy {

class SpawnCutScene : public Component {
  public:
    ObjRef CutScene;  // template: five figures as children 0..4, each with its mesh on its child 0

    void start() override;

    static void reflect(TypeBuilder<SpawnCutScene>& t);
};

}  // namespace canopy
