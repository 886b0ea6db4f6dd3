/*
 * Turns weapon contacts on the player's object into damage, and makes the carried axe's edge live
 * for the length of a swing. A contact counts only while the creature found at or above the
 * touching object still has health. On the attack side EnableAxe looks up the edge and keeps it in
 * `axe`; DisableAxe and DestroyAxe then work from that reference instead of searching again.
 */
#include "creatures/decrease_health.hpp"

#include "creatures/attack_gorilla.hpp"
#include "creatures/enemy.hpp"
#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

Ref<decreaseHealth> decreaseHealth::instance;

namespace {

template <class T>
T* inSelfOrAncestors(GameObject* o) {
    for (; o; o = o->parent())
        if (T* c = o->getComponent<T>()) return c;
    return nullptr;
}

// Depth-first search below `root` (itself excluded) for an object of that name, active or not.
GameObject* findBelow(GameObject& root, std::string_view name) {
    for (GameObject* ch : root.children()) {
        // Skips the whole subtree of an object being destroyed, so an axe on its way out is not
        // picked for the next swing.
        if (ch->isDestroying()) continue;
        if (ch->name == name) return ch;
        if (GameObject* f = findBelow(*ch, name)) return f;
    }
    return nullptr;
}

void takeDamage() {
    if (GameManager* gm = GameManager::instance.get()) gm->TakeDamage();
}

}  // namespace

void decreaseHealth::awake() { instance = this; }

void decreaseHealth::onTriggerEnter(Collider& other) {
    GameObject& o = other.gameObject();
    if (o.compareTag("axe")) {
        Enemy* barbarian = inSelfOrAncestors<Enemy>(&o);
        if (barbarian && barbarian->health > 0) takeDamage();
    } else if (o.compareTag("claw")) {
        AttackGorilla* tiger = inSelfOrAncestors<AttackGorilla>(&o);
        if (tiger && tiger->health > 0) {
            // The result is ignored: the player is hurt even while an earlier claw hit is still
            // being processed.
            if (AttackGorilla* current = AttackGorilla::instance.get()) current->DamageReceived();
            takeDamage();
        }
    }
}

void decreaseHealth::EnableAxe() {
    if (GameObject* edge = findBelow(gameObject(), kAxeEdgeName))
        if (auto* box = edge->getComponent<BoxCollider>()) axe = box;
    BoxCollider* box = axe.get();
    if (!box) return;
    box->setEnabled(true);
    if (ObjectivesManager* om = ObjectivesManager::Instance.get()) om->attacking = true;
    // Swings are not merged. If a second one starts 1.0 s after the first, the first one's call at
    // 1.2 s ends both.
    invoke<&decreaseHealth::DisableAxe>(kSwingSeconds);
}

void decreaseHealth::DisableAxe() {
    // Cleared without needing the collider, so a swing whose axe was destroyed midway still ends.
    if (ObjectivesManager* om = ObjectivesManager::Instance.get()) om->attacking = false;
    if (BoxCollider* box = axe.get()) box->setEnabled(false);
}

void decreaseHealth::AttackSound() {
    if (soundManger* s = soundManger::Instance()) s->playSfx(s->punchAttack, 0);
}

void decreaseHealth::DestroyAxe() {
    BoxCollider* box = axe.get();
    if (!box) return;
    // The edge sits inside the carried axe; never take the player itself down with it.
    GameObject* carried = box->gameObject().parent();
    if (carried && carried != &gameObject()) engine().destroy(carried);
}

void decreaseHealth::reflect(TypeBuilder<decreaseHealth>& t) {
    t.field("rightHand", &decreaseHealth::rightHand)
        .field("axe", &decreaseHealth::axe)
        .op("EnableAxe", &decreaseHealth::EnableAxe)
        .op("DisableAxe", &decreaseHealth::DisableAxe)
        .op("AttackSound", &decreaseHealth::AttackSound)
        .op("DestroyAxe", &decreaseHealth::DestroyAxe);
}
CANOPY_COMPONENT(decreaseHealth)

}  // namespace canopy
