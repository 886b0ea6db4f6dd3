/*
 * Drives the tiger enemy through timers and a per-frame distance check. Enabling it starts a chain
 * of random idle clips; once the player comes within remainingDistance, update() cancels that
 * chain and chases or attacks. A landed hit, reported through DamageReceived(), leads after a
 * delay to a retreat with idling until doAttackAgain() allows the chase again. Punches arrive as
 * trigger contacts and lower health until die() stops the timers and updates the objectives. The
 * flags doAttack, attacked and invokeStopped keep these paths from overlapping.
 */
#include "creatures/attack_gorilla.hpp"

#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/text.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

Ref<AttackGorilla> AttackGorilla::instance;

Value Codec<IdleClipList>::toValue(const IdleClipList& l) {
    return Codec<std::vector<const AudioClip*>>::toValue(l);
}

// Decodes into a temporary list first, so `out` is left untouched when decoding fails or the list
// is too short.
bool Codec<IdleClipList>::fromValue(const Value& v, IdleClipList& out, const RefResolver* r,
                                    std::string& err) {
    std::vector<const AudioClip*> clips;
    if (!Codec<std::vector<const AudioClip*>>::fromValue(v, clips, r, err)) return false;
    if (clips.size() < IdleClipList::kMinimum) {
        err = "needs at least " + std::to_string(IdleClipList::kMinimum) +
              " idle clips (the idle draw skips the last one and never repeats the current one), got " +
              std::to_string(clips.size());
        return false;
    }
    out.assign(clips.begin(), clips.end());
    return true;
}

namespace {

constexpr int kTigerObjective = 9;       // "Kill the Tiger"
constexpr std::size_t kTigerReveal = 3;  // ObjectivesManager::compulsaryobjects entry shown on death

ObjectivesManager* objectives() { return ObjectivesManager::Instance.get(); }

GameObject* playerObject() {
    ObjectivesManager* om = objectives();
    return om ? om->Player().get() : nullptr;
}

// Turns only around the vertical axis by aiming at the target's x and z at the body's own height,
// so a higher or lower target does not tilt it. A target straight above or below gives no
// direction, hence the early return.
void faceFlat(GameObject& self, Vec3 target) {
    Vec3 p = self.position();
    if (std::fabs(target.x - p.x) + std::fabs(target.z - p.z) < 1e-5f) return;
    self.lookAt({target.x, p.y, target.z});
}

// An index out of range or an empty slot counts as zero seconds.
double clipLength(const IdleClipList& clips, int i) {
    if (i < 0 || i >= static_cast<int>(clips.size()) || !clips[static_cast<std::size_t>(i)]) return 0;
    return clips[static_cast<std::size_t>(i)]->length;
}

}  // namespace

// The upper bound of randomRange is exclusive: with 4 clips it draws 0, 1 or 2, and with current =
// 1 it draws again until it gets 0 or 2. The early return for fewer than two values keeps the loop
// from spinning forever.
int AttackGorilla::drawIdle(int clipCount, int current) {
    // Values 0 .. clipCount - 2; with fewer than two of them no other value exists to draw.
    const int values = clipCount - 1;
    if (values < 2) return 0;
    int r = 0;
    do {
        r = engine().randomRange(0, clipCount - 1);
    } while (r == current);
    return r;
}

// animationsList and animClips are parallel lists: entry i names the animator state whose duration
// is clip i's length. A mismatch is only logged, so the methods below still check their indexes.
void AttackGorilla::awake() {
    instance = this;
    if (animClips.size() < IdleClipList::kMinimum)
        engine().services.log.error("AttackGorilla on \"" + gameObject().path() +
                                    "\": animClips needs at least " + std::to_string(IdleClipList::kMinimum) +
                                    " idle clips, has " + std::to_string(animClips.size()));
    if (animationsList.size() != animClips.size())
        engine().services.log.error("AttackGorilla on \"" + gameObject().path() + "\": animationsList has " +
                                    std::to_string(animationsList.size()) + " names for " +
                                    std::to_string(animClips.size()) + " clips");
}

void AttackGorilla::playState(const std::string& state) {
    // Asking for the state already playing keeps it running rather than restarting it each frame.
    if (Animator* a = animController.get(); a && a->state() != state) a->Play(state);
}

Rigidbody* AttackGorilla::body() const { return getComponent<Rigidbody>(); }

// The fill image sits on the first child of the bar's first child. Null when any link is absent,
// which punched() accepts.
Image* AttackGorilla::healthFill() const {
    GameObject* bar = healthBar.get();
    GameObject* holder = bar ? bar->child(0) : nullptr;
    GameObject* fill = holder ? holder->child(0) : nullptr;
    return fill ? fill->getComponent<Image>() : nullptr;
}

// Resets the idle cycle to entry 0. The agent gets the player's position as its destination but is
// held stopped until update() resumes it.
void AttackGorilla::onEnable() {
    if (!animationsList.empty()) playState(animationsList[0]);
    agent = getComponent<NavMeshAgent>();
    if (NavMeshAgent* a = agent.get()) {
        if (GameObject* p = playerObject()) a->SetDestination(p->position());
        a->Stop();
    }
    if (GameManager* gm = GameManager::instance.get()) gm->ItemPicked();
    currentAnim = 0;
    invokeStopped = false;
    if (!animClips.empty()) invoke<&AttackGorilla::changeAnimation>(clipLength(animClips, 0));
    attacked = false;
}

// Reschedules itself after the length of the clip it picked, which makes the idle chain endless
// until cancelInvoke() breaks it. Clearing the constraints undoes the FreezeAll() that update()
// applies near the player.
void AttackGorilla::changeAnimation() {
    if (Rigidbody* rb = body()) rb->ClearConstraints();
    const int n = static_cast<int>(animClips.size());
    const int r = drawIdle(n, currentAnim);
    currentAnim = r;
    if (r < static_cast<int>(animationsList.size())) playState(animationsList[static_cast<std::size_t>(r)]);
    if (n > 0) invoke<&AttackGorilla::changeAnimation>(clipLength(animClips, r));
}

void AttackGorilla::update() {
    GameObject* p = playerObject();
    if (!p) return;
    GameObject& self = gameObject();
    const Vec3 target = p->position();
    const float d = canopy::distance(self.position(), target);
    distance = d;
    if (d < remainingDistance && !doAttack) {
        if (Rigidbody* rb = body()) rb->FreezeAll();
        // Cancels the pending idle change once per approach rather than on each frame, so an
        // ImplementDamage() timer started later during the chase is not dropped.
        if (!invokeStopped) {
            invokeStopped = true;
            cancelInvoke();
        }
        NavMeshAgent* a = agent.get();
        if (a) a->SetDestination(target);
        faceFlat(self, target);
        if (a) {
            // The gap between the two thresholds prevents flicker between running and attacking.
            // With attackDistance 2 and attackPlusDistance 1, the agent stops below 2 and runs
            // again only above 3; at 2.5 it keeps doing what it did.
            if (d < attackDistance) {
                a->Stop();
            } else if (d > attackDistance + attackPlusDistance) {
                playState("run");
                a->Resume();
            }
            if (a->isStopped()) playState("attack");
        }
    }
    if (ObjectivesManager* om = objectives()) om->setLineRenderer(d >= remainingDistance);
}

void AttackGorilla::onTriggerEnter(Collider& other) {
    // A dead tiger reacts to nothing (its body stays where it fell).
    if (health <= 0) return;
    if (other.gameObject().compareTag("punch")) punched();
}

// Stopping the earlier sequence before starting a new one restarts the hide delay, so the bar
// stays up for kHealthBarSeconds after the latest punch.
void AttackGorilla::punched() {
    health -= decrementFacotr;
    engine().services.log.debug("tiger health " + formatFloat(health));
    if (GameObject* bar = healthBar.get()) bar->setActive(true);
    if (Image* fill = healthFill()) fill->setFillAmount(health / kFullHealth);
    stopAllSequences();
    startSequence(setHealthBar());
    if (health <= 0) die();
}

Sequence AttackGorilla::setHealthBar() {
    co_await wait(kHealthBarSeconds);
    if (GameObject* bar = healthBar.get()) bar->setActive(false);
}

void AttackGorilla::die() {
    if (GameObject* bar = healthBar.get()) bar->setActive(false);
    if (Animator* an = animController.get()) an->SetBool("attack", false);
    cancelInvoke();
    playState("death");
    if (NavMeshAgent* a = agent.get()) a->Stop();
    cancelInvoke();
    stopAllSequences();

    // Detached from its parent, and then disabled as a component while the game object itself is
    // not deactivated here, so the body remains in the scene.
    gameObject().setParent(nullptr, true);
    setEnabled(false);

    ObjectivesManager* om = objectives();
    if (om) {
        if (GameObject* b = om->blocker.get()) b->setActive(false);
        if (kTigerReveal < om->compulsaryobjects.size())
            if (GameObject* reveal = om->compulsaryobjects[kTigerReveal].get()) reveal->setActive(true);
    }
    // Index 9 needs at least ten entries in ActiveInstance; a shorter list or an empty slot skips
    // this step.
    if (GameManager* gm = GameManager::instance.get())
        if (kTigerObjective < static_cast<int>(gm->ActiveInstance.size()))
            if (Collectable* target = gm->ActiveInstance[kTigerObjective].get())
                target->gameObject().setActive(false);
    if (om) {
        om->killTiger = true;
        om->setLineRenderer(false);
        om->disableTaskButton();
        om->EnableTaskButton(false);
    }
    // Must come after the cancelInvoke() calls above, which would otherwise discard this timer
    // too.
    invoke<&AttackGorilla::makeKinamatic>(kKinematicDelay);
}

void AttackGorilla::makeKinamatic() {
    if (Rigidbody* rb = body()) rb->SetKinematic(true);
}

// Accepts one hit at a time: further calls return false until ImplementDamage() clears `attacked`,
// damageImplimentTime later.
bool AttackGorilla::DamageReceived() {
    if (attacked) return false;
    attacked = true;
    invoke<&AttackGorilla::ImplementDamage>(damageImplimentTime);
    return true;
}

// Setting doAttack holds the attack off: update() skips its chase branch while it is true, leaving
// the agent free to walk to the delayAttack point. Clearing invokeStopped lets the next approach
// cancel the idle chain restarted here. That cancel also needs doAttack false, so it cannot drop
// the doAttackAgain() timer while the pause lasts.
void AttackGorilla::ImplementDamage() {
    doAttack = true;
    invokeStopped = false;
    attacked = false;
    if (NavMeshAgent* a = agent.get()) {
        if (GameObject* retreat = delayAttack.get()) {
            a->SetDestination(retreat->position());
            faceFlat(gameObject(), retreat->position());
        }
        a->Resume();
    }
    currentAnim = 0;
    if (!animClips.empty()) invoke<&AttackGorilla::changeAnimation>(clipLength(animClips, 0));
    invoke<&AttackGorilla::doAttackAgain>(doAttackLater);
}

void AttackGorilla::doAttackAgain() { doAttack = false; }

void AttackGorilla::EnableSfx() {
    if (soundManger* s = soundManger::Instance()) s->playSfx(attack, 0);
}

// The strings repeat the members' exact spelling, decrementFacotr and makeKinamatic included. The
// four methods that invoke() schedules are all registered as ops.
void AttackGorilla::reflect(TypeBuilder<AttackGorilla>& t) {
    t.field("healthBar", &AttackGorilla::healthBar)
        .field("delayAttack", &AttackGorilla::delayAttack)
        .field("animationsList", &AttackGorilla::animationsList)
        .field("animClips", &AttackGorilla::animClips)
        .field("animController", &AttackGorilla::animController)
        .field("health", &AttackGorilla::health)
        .field("decrementFacotr", &AttackGorilla::decrementFacotr)
        .field("attack", &AttackGorilla::attack)
        .field("damageImplimentTime", &AttackGorilla::damageImplimentTime)
        .field("remainingDistance", &AttackGorilla::remainingDistance)
        .field("doAttackLater", &AttackGorilla::doAttackLater)
        .field("attackDistance", &AttackGorilla::attackDistance)
        .field("attackPlusDistance", &AttackGorilla::attackPlusDistance)
        .field("distance", &AttackGorilla::distance)
        .field("doAttack", &AttackGorilla::doAttack)
        .field("attacked", &AttackGorilla::attacked)
        .field("invokeStopped", &AttackGorilla::invokeStopped)
        .field("currentAnim", &AttackGorilla::currentAnim)
        .field("agent", &AttackGorilla::agent)
        .op("changeAnimation", &AttackGorilla::changeAnimation)
        .op("DamageReceived", &AttackGorilla::DamageReceived)
        .op("ImplementDamage", &AttackGorilla::ImplementDamage)
        .op("doAttackAgain", &AttackGorilla::doAttackAgain)
        .op("makeKinamatic", &AttackGorilla::makeKinamatic)
        .op("EnableSfx", &AttackGorilla::EnableSfx);
}
CANOPY_COMPONENT(AttackGorilla)

}  // namespace canopy
