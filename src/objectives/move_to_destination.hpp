#pragma once
// A scripted walker: after `delay` seconds it walks in a straight line (no navigation) towards
// `destination` at `speed`, facing it, and stops exactly on it; at `idleDelay` it plays "idle" once,
// whatever it is doing; the first collider tagged "NPC" entering its trigger stops it for good
// (and plays "idle"). Before its first frame it wears the player's skin when its first child has a
// skinned mesh.
#include "platform/engine.hpp"

namespace canopy {

class MoveToDestination : public Component {
  public:
    ObjRef destination;
    float speed = 1;
    float delay = 0;
    float idleDelay = 0;

    Ref<Animator> player;  // the walker's own animator
    bool move = false;

    void start() override;
    void update() override;
    void onTriggerEnter(Collider& other) override;
    void EnableMovement();
    void makeIdle();
    static void reflect(TypeBuilder<MoveToDestination>& t);
};

}  // namespace canopy
