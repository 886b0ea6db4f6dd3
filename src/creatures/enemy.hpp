#pragma once
// A barbarian of level 1. It chops (animator bool "cutting", impact particles on each chop) until the
// player comes near; once engaged it turns to face the player and swings its axe whenever the player
// is within kSwingReach. It never walks. Punches (colliders tagged "punch") lower its health; at 0 it
// dies: its axe edge goes harmless (tag "prop"), a copy of its axe is put into the punching player's
// right hand, the "Kill the Barbarian" objective completes and the task button offers the next task.
//
// Its object carries the animator, an audio source (the swing sound), the detection sphere (trigger)
// and a trigger body collider that receives the punches. The player is looked up 5 s after start
// (FindPlayer); until then it neither turns nor swings, even if the sphere has already fired.
// Once its health is at or below 0 it ignores every further trigger contact.
#include <vector>

#include "platform/engine.hpp"
#include "platform/physics/physics_world.hpp"

namespace canopy {

class Enemy : public Component {
  public:
    // Local pose of the axe copy below the player's right hand.
    static const Vec3 kAxeInHandPosition;
    static const Vec3 kAxeInHandEuler;
    static const Vec3 kAxeInHandScale;
    static constexpr float kSwingReach = 2.0f;        // metres
    static constexpr double kFindPlayerDelay = 5.0;   // seconds after start
    static constexpr double kSwingAnimSeconds = 2.0;  // bool "attack" stays on this long
    static constexpr double kCorpseSeconds = 20.0;    // the dead barbarian is switched off after this

    // ---------------- settings ----------------
    std::vector<Ref<ParticleSystem>> impactParticles;  // shown at each chop of the idle animation
    Ref<BoxCollider> axe;                              // striking edge, tagged "axe"
    ObjRef axeFull;                                    // complete axe model, copied into the hand
    Ref<Animator> beahviour;                           // bools "cutting", "attack"; state "death"
    Ref<SphereCollider> detecter;                      // trigger sphere that notices the player
    Ref<Image> healthBar;                              // fill image; its parent object is the bar
    float health = 100;                                // start value is also the maximum
    float decrementFactor = 20;                        // health lost per punch
    float attacksDelay = 3;                            // seconds from a swing's start to the next

    // ---------------- state ----------------
    float maxHealth = 0;
    ObjRef player;     // the player's object, found by FindPlayer
    ObjRef rightHand;  // the punching player's right hand
    bool playerFound = false;
    bool stopParticles = false;

    void awake() override;
    void start() override;
    void update() override;
    void onTriggerEnter(Collider& other) override;

    Sequence FindPlayer();
    // Delayed calls.
    void StopAnim();
    void AttackNow();
    void DisableObject();
    // Animation events.
    void AttackSound();
    void PlayImpactParticles();
    void DisableAnimator();

    static void reflect(TypeBuilder<Enemy>& t);

  private:
    void punched(GameObject& fist);
    void die();
};

}  // namespace canopy
