/*
 * Walks an object to a destination, with its start and its idle animation on separate timers.
 * start sets both timers; EnableMovement opens the `move` gate that update checks each frame,
 * while makeIdle changes only the animation and does not stop the walk. Touching an object tagged
 * "NPC" does both at once: it closes the gate and plays idle.
 */
#include "objectives/move_to_destination.hpp"

#include "level/game_manager.hpp"
#include "platform/physics/physics_world.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

namespace {

// Puts the player's skin on the walker's first child when it has a mesh; otherwise keeps its own.
void wearPlayerSkin(GameObject& walker) {
    GameObject* body = walker.child(0);
    GameManager* gm = GameManager::instance.get();
    if (!body || !gm) return;
    auto* mesh = body->getComponent<MeshRenderer>();
    if (!mesh) return;
    const int skin = engine().store().getInt("currentSkin", 0);
    // An index outside the list is passed over silently, whereas currentSkinMaterial in
    // level_completion.cpp logs it.
    if (skin < 0 || static_cast<std::size_t>(skin) >= gm->gorillaMaterials.size()) return;
    mesh->material = gm->gorillaMaterials[static_cast<std::size_t>(skin)];
}

// Turns `o` (standing at `at`) about world up towards `target`.
void faceFlat(GameObject& o, Vec3 at, Vec3 target) {
    Vec3 d = target - at;
    // Dropping the height difference keeps the walker upright when the target is higher or lower.
    d.y = 0;
    // The limit is on the squared length, so it means 0.00001 units. A target straight above or
    // below gives no direction to face, and the old rotation stays.
    if (lengthSq(d) > 1e-10f) o.setRotation(Quat::lookRotation(d));
}

bool hangsBelow(const GameObject& o, const GameObject& above) {
    for (const GameObject* g = o.parent(); g; g = g->parent())
        if (g == &above) return true;
    return false;
}

}  // namespace

void MoveToDestination::start() {
    wearPlayerSkin(gameObject());
    player = gameObject().getComponent<Animator>();
    // `move` is also a reflected field; clearing it here makes the walker wait for `delay`
    // whatever value was set.
    move = false;
    invoke<&MoveToDestination::EnableMovement>(delay);
    invoke<&MoveToDestination::makeIdle>(idleDelay);
}

void MoveToDestination::EnableMovement() { move = true; }

void MoveToDestination::makeIdle() {
    if (Animator* a = player.get()) a->Play("idle");
}

void MoveToDestination::update() {
    if (!move) return;
    GameObject* to = destination.get();
    if (!to) return;
    GameObject& o = gameObject();
    // The walker's own turn does not move it, nor the destination unless that hangs below it.
    const Vec3 at = o.position(), target = to->position();
    faceFlat(o, at, target);
    // A destination below the walker has just been swung round by the turn, so its position is
    // read again; otherwise the first reading still holds.
    const Vec3 goal = hangsBelow(*to, o) ? to->position() : target;
    // The goal keeps its height, so the walker rises or sinks towards it although it turns only on
    // the flat. At speed 2 a 0.02 s frame allows a step of 0.04 units.
    o.setPosition(moveTowards(at, goal, speed * static_cast<float>(gameTime().deltaTime)));
}

void MoveToDestination::onTriggerEnter(Collider& other) {
    if (!other.gameObject().compareTag("NPC")) return;
    move = false;
    makeIdle();
}

void MoveToDestination::reflect(TypeBuilder<MoveToDestination>& t) {
    t.field("destination", &MoveToDestination::destination)
        .field("speed", &MoveToDestination::speed)
        .field("delay", &MoveToDestination::delay)
        .field("idleDelay", &MoveToDestination::idleDelay)
        .field("player", &MoveToDestination::player)
        .field("move", &MoveToDestination::move)
        .op("EnableMovement", &MoveToDestination::EnableMovement)
        .op("makeIdle", &MoveToDestination::makeIdle);
}
CANOPY_COMPONENT(MoveToDestination)

}  // namespace canopy
