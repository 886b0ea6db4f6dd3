#pragma once
// The tiger of level 3. It idles through a set of animations until the player comes within
// `remainingDistance`, then chases the player over the navigation mesh and attacks below
// `attackDistance`; when its claws hit the player it backs off to `delayAttack` for `doAttackLater`
// seconds and then comes again. Punches (colliders tagged "punch") lower its health and show the
// floating bar for 2 s; at 0 it dies, opens the way on (blocker off, the revealed content on),
// completes "Kill the Tiger" and brings the task button back.
//
// Its object carries a NavMeshAgent, a Rigidbody, the animator and a trigger collider that receives
// the punches; its paws carry colliders tagged "claw". While there is no player the per-frame step
// does nothing. Once its health is at or below 0 it ignores every further trigger contact.
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/nav/nav_world.hpp"
#include "platform/physics/physics_world.hpp"

namespace canopy {

// The idle clips of the tiger. Scene content must list at least three (the idle draw never picks the
// last one and never repeats the current one); loading rejects a shorter list with a content error.
struct IdleClipList : std::vector<const AudioClip*> {
    using std::vector<const AudioClip*>::vector;
    static constexpr std::size_t kMinimum = 3;
};

template <>
struct Codec<IdleClipList> {
    static Value toValue(const IdleClipList& l);
    static bool fromValue(const Value& v, IdleClipList& out, const RefResolver* r, std::string& err);
};

class AttackGorilla : public Component {
  public:
    // The most recently created tiger (weak).
    static Ref<AttackGorilla> instance;

    static constexpr double kHealthBarSeconds = 2.0;  // the bar hides this long after a punch
    static constexpr double kKinematicDelay = 2.0;    // after death the body turns kinematic
    static constexpr float kFullHealth = 100;         // the bar shows health / kFullHealth

    // ---------------- settings ----------------
    ObjRef healthBar;                         // the image on child 0 of its child 0 shows the fill
    ObjRef delayAttack;                       // retreat point
    std::vector<std::string> animationsList;  // idle state names, parallel to animClips
    IdleClipList animClips;                   // their lengths time the idle changes
    Ref<Animator> animController;
    float health = 100;
    float decrementFacotr = 10;
    const AudioClip* attack = nullptr;  // attack sound
    float damageImplimentTime = 1.2f;   // claw hit -> retreat, seconds
    float remainingDistance = 3.0f;     // engage distance, metres
    float doAttackLater = 3.0f;         // length of a retreat, seconds
    float attackDistance = 6.0f;        // below this it stops and attacks
    float attackPlusDistance = 6.0f;    // beyond attackDistance + this it runs again

    // ---------------- state ----------------
    float distance = 20;
    bool doAttack = false;       // retreating
    bool attacked = false;       // a claw hit is being processed
    bool invokeStopped = false;  // idle changes cancelled
    int currentAnim = 0;
    Ref<NavMeshAgent> agent;  // on the tiger's own object

    void awake() override;
    void onEnable() override;  // becoming active
    void update() override;
    void onTriggerEnter(Collider& other) override;

    // Delayed calls.
    void changeAnimation();
    void ImplementDamage();
    void doAttackAgain();
    void makeKinamatic();
    // A claw of this living tiger touched the player; false while a hit is already being processed.
    bool DamageReceived();
    // Animation event of the attack animation.
    void EnableSfx();

    Sequence setHealthBar();

    // The idle draw: a random index from 0 to clipCount - 2 other than `current`. When that range
    // holds fewer than two values the draw is 0 at once.
    static int drawIdle(int clipCount, int current);

    static void reflect(TypeBuilder<AttackGorilla>& t);

  private:
    void punched();
    void die();
    void playState(const std::string& state);
    Rigidbody* body() const;
    Image* healthFill() const;
};

}  // namespace canopy
