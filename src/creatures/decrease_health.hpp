#pragma once
// The player's side of every fight, on the player gorilla's root object. It is also the player marker:
// trigger zones treat a collider as the player when its object carries this component.
//
// Hit zone: the player's trigger collider (on the same object) turns the contacts of a living
// barbarian's axe edge (tag "axe") and of the living tiger's claws (tag "claw") into
// GameManager::TakeDamage. A dead barbarian's axe (tag "prop") and everything else do nothing.
//
// Carried axe: once a barbarian has died its axe copy sits below `rightHand`; the attack animation's
// events EnableAxe / AttackSound / DestroyAxe drive it. EnableAxe makes the edge (the box collider of
// the object named "Axe_2" below the player) live for 1.2 s and raises ObjectivesManager::attacking for
// the same time; every scheduled DisableAxe ends a swing at its own time.
#include "platform/engine.hpp"
#include "platform/physics/physics_world.hpp"

namespace canopy {

class decreaseHealth : public Component {
  public:
    // The most recently created player marker (weak).
    static Ref<decreaseHealth> instance;

    // The name of the carried axe's edge object, looked up below the player.
    static constexpr const char* kAxeEdgeName = "Axe_2";
    // How long one swing keeps the edge live, seconds.
    static constexpr double kSwingSeconds = 1.2;

    // ---------------- settings ----------------
    ObjRef rightHand;  // the player's right hand, where a won axe is attached

    // ---------------- state ----------------
    Ref<BoxCollider> axe;  // the carried axe's edge (found by name)

    void awake() override;
    void onTriggerEnter(Collider& other) override;

    // Animation events of the player's attack.
    void EnableAxe();
    void AttackSound();
    void DestroyAxe();
    // Delayed call, kSwingSeconds after EnableAxe.
    void DisableAxe();

    static void reflect(TypeBuilder<decreaseHealth>& t);
};

}  // namespace canopy
