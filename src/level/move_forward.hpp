#pragma once
// The wake-up opening scene: the rig drifts forward every frame; the wake-up button plays the sleeping
// gorilla's waking animation and, `delay` seconds later, hands control to the level and removes the
// whole rig (this object's parent).
#include "platform/engine.hpp"

namespace canopy {

class MoveForward : public Component {
  public:
    float speed = 1;  // units per second along the object's own facing, scaled time
    float delay = 3;  // seconds from the wake-up press to the hand-over
    Ref<Animator> gorilla;

    void update() override;
    void OnClickWakeUp();
    void CutSceneFinished();

    static void reflect(TypeBuilder<MoveForward>& t);
};

}  // namespace canopy
