#pragma once
// An object that plays an opening scene and then hands control to the player. The scene's end calls
// ComplteObjective (an authored binding).
#include "platform/engine.hpp"

namespace canopy {

class ObjectiveComplete : public Component {
  public:
    ObjRef cutScene;
    bool showCutscene = false;
    Ref<MeshRenderer> gorillaSkin;  // optional: wears the player's skin

    void start() override;
    void ComplteObjective();

    static void reflect(TypeBuilder<ObjectiveComplete>& t);
};

}  // namespace canopy
