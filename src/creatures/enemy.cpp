/*
 * Runs a fighter that stands its ground, swings on a timer and dies from punches. Before `update`
 * acts it needs both `player`, filled once by FindPlayer after its delay, and `playerFound`,
 * raised by a trigger contact. `playerFound` doubles as the swing cooldown: `update` lowers it
 * when a swing starts and AttackNow raises it again. A punch records the puncher's hand and lowers
 * the health, and `die` uses that hand for the axe copy.
 */
#include "creatures/enemy.hpp"

#include "creatures/decrease_health.hpp"
#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

const Vec3 Enemy::kAxeInHandPosition{-0.09f, -0.109f, 0.226f};
const Vec3 Enemy::kAxeInHandEuler{180.f, -130.f, 0.f};
const Vec3 Enemy::kAxeInHandScale{0.06874429f, 0.06874429f, 0.06874423f};

namespace {

constexpr int kBarbarianObjective = 2;  // "Kill the Barbarian"

decreaseHealth* markerAbove(GameObject* o) {
    for (; o; o = o->parent())
        if (auto* d = o->getComponent<decreaseHealth>()) return d;
    return nullptr;
}

// Turns `self` about the vertical axis to face `target`.
void faceFlat(GameObject& self, Vec3 target) {
    Vec3 p = self.position();
    // A target straight above or below gives no horizontal direction to face, so the current
    // facing is kept.
    if (std::fabs(target.x - p.x) + std::fabs(target.z - p.z) < 1e-5f) return;
    self.lookAt({target.x, p.y, target.z});
}

}  // namespace

void Enemy::awake() {
    // The barbarian starts in its chopping pose (the animator's "cutting" starts true), before any
    // trigger contact can clear it.
    if (Animator* a = beahviour.get()) a->SetBool("cutting", true);
}

void Enemy::start() {
    stopParticles = false;
    // The health at start becomes the full mark of the bar, replacing a maxHealth set in the
    // scene.
    maxHealth = health;
    if (Image* bar = healthBar.get()) bar->setFillAmount(1.f);  // full
    startSequence(FindPlayer());
}

Sequence Enemy::FindPlayer() {
    co_await wait(kFindPlayerDelay);
    // The search runs once. If no marker exists at this moment, `player` stays as it was, and
    // while it is empty `update` does nothing.
    if (auto* marker = engine().findObjectOfType<decreaseHealth>()) player = &marker->gameObject();
}

void Enemy::onTriggerEnter(Collider& other) {
    // A dead barbarian reacts to nothing (its body may lie there for a while).
    if (health <= 0) return;
    GameObject& o = other.gameObject();
    // Looks only at the touching object itself, so a fist below the player does not engage the
    // barbarian through this branch; `punched` is the one that searches upwards.
    if (o.getComponent<decreaseHealth>()) {
        if (SphereCollider* s = detecter.get()) s->setEnabled(false);
        playerFound = true;
        if (Animator* a = beahviour.get()) a->SetBool("cutting", false);
    }
    if (o.compareTag("punch")) punched(o);
}

void Enemy::punched(GameObject& fist) {
    decreaseHealth* marker = markerAbove(&fist);
    if (!marker) {
        engine().services.log.error("Enemy on \"" + gameObject().path() + "\": a punch from \"" +
                                    fist.path() + "\" has no decreaseHealth above it");
        return;
    }
    health -= decrementFactor;
    // Must be set before `die` runs, which hangs the axe copy below this hand. With the default
    // values the bar goes 0.8, 0.6, 0.4, 0.2, and the fifth punch brings health to 0.
    rightHand = marker->rightHand;
    if (Image* bar = healthBar.get()) bar->setFillAmount(maxHealth > 0 ? health / maxHealth : 0.f);
    if (health <= 0) die();
}

void Enemy::die() {
    GameObject& self = gameObject();
    if (BoxCollider* edge = axe.get()) {
        edge->setEnabled(false);
        // The player's script takes damage only from the tags "axe" and "claw", so the new tag
        // makes the edge harmless even if its collider is switched on again.
        edge->gameObject().tag = "prop";
    }
    GameObject* model = axeFull.get();
    if (GameObject* hand = rightHand.get(); hand && model) {
        if (GameObject* copy = engine().instantiate(*model, hand)) {
            copy->setLocalPosition(kAxeInHandPosition);
            copy->setLocalRotation(Quat::euler(kAxeInHandEuler));
            copy->setLocalScale(kAxeInHandScale);
        }
    } else if (model) {
        engine().services.log.error("Enemy on \"" + self.path() +
                                    "\": the punching player has no rightHand; the axe stays behind");
    }
    if (Image* bar = healthBar.get())
        if (GameObject* whole = bar->gameObject().parent()) whole->setActive(false);
    if (model) model->setActive(false);

    if (Animator* a = beahviour.get()) a->SetBool("attack", false);
    // Drops a pending AttackNow, which would raise `playerFound` again on a dead barbarian. It has
    // to come before DisableObject is scheduled below, or that call would be cancelled too and the
    // corpse would stay.
    cancelInvoke();
    playerFound = false;
    if (Animator* a = beahviour.get()) a->Play("death");

    // Detached before the objective's object is switched off below; if that object were a parent,
    // the corpse would vanish with it.
    self.setParent(nullptr, true);
    invoke<&Enemy::DisableObject>(kCorpseSeconds);

    if (GameManager* gm = GameManager::instance.get())
        if (kBarbarianObjective < static_cast<int>(gm->ActiveInstance.size()))
            if (Collectable* target = gm->ActiveInstance[kBarbarianObjective].get())
                target->gameObject().setActive(false);
    if (ObjectivesManager* om = ObjectivesManager::Instance.get()) {
        om->setLineRenderer(false);
        om->barbarianKilled = true;
        om->disableTaskButton();
        om->EnableTaskButton(false);
    }
}

void Enemy::update() {
    GameObject* target = player.get();
    if (!target || !playerFound) return;
    stopParticles = true;
    GameObject& self = gameObject();
    faceFlat(self, target->position());
    // The draw is made only within reach and repeated on each such frame until it comes out even,
    // so the swing starts after a short random delay.
    if (distance(self.position(), target->position()) <= kSwingReach &&
        engine().randomRange(0, 10) % 2 == 0) {
        // Also stops the turning until AttackNow. With the defaults, a swing at 0 s clears
        // "attack" at 2 s and allows the next one from 3 s.
        playerFound = false;
        invoke<&Enemy::StopAnim>(kSwingAnimSeconds);
        invoke<&Enemy::AttackNow>(attacksDelay);
        if (Animator* a = beahviour.get()) a->SetBool("attack", true);
    }
}

void Enemy::StopAnim() {
    if (Animator* a = beahviour.get()) a->SetBool("attack", false);
}

void Enemy::AttackNow() { playerFound = true; }

void Enemy::DisableObject() { gameObject().setActive(false); }

void Enemy::AttackSound() {
    if (auto* src = getComponent<AudioSource>()) {
        // Read at each swing, so a changed setting counts from the next one; without a stored
        // value the swing is silent.
        src->volume = engine().store().getFloat("sfx", 0.f);
        src->play();
    }
}

void Enemy::PlayImpactParticles() {
    if (stopParticles) return;
    for (auto& p : impactParticles)
        if (ParticleSystem* ps = p.get()) ps->stop();
    for (auto& p : impactParticles)
        if (ParticleSystem* ps = p.get()) ps->play();
}

void Enemy::DisableAnimator() {
    if (Animator* a = beahviour.get()) a->setEnabled(false);
}

void Enemy::reflect(TypeBuilder<Enemy>& t) {
    t.field("impactParticles", &Enemy::impactParticles)
        .field("axe", &Enemy::axe)
        .field("axeFull", &Enemy::axeFull)
        .field("beahviour", &Enemy::beahviour)
        .field("detecter", &Enemy::detecter)
        .field("healthBar", &Enemy::healthBar)
        .field("health", &Enemy::health)
        .field("decrementFactor", &Enemy::decrementFactor)
        .field("attacksDelay", &Enemy::attacksDelay)
        .field("maxHealth", &Enemy::maxHealth)
        .field("player", &Enemy::player)
        .field("rightHand", &Enemy::rightHand)
        .field("playerFound", &Enemy::playerFound)
        .field("stopParticles", &Enemy::stopParticles)
        .op("StopAnim", &Enemy::StopAnim)
        .op("AttackNow", &Enemy::AttackNow)
        .op("DisableObject", &Enemy::DisableObject)
        .op("AttackSound", &Enemy::AttackSound)
        .op("PlayImpactParticles", &Enemy::PlayImpactParticles)
        .op("DisableAnimator", &Enemy::DisableAnimator);
}
CANOPY_COMPONENT(Enemy)

}  // namespace canopy
