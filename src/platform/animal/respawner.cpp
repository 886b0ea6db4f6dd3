/*
 * Makes sure there is a player and ties it to this respawner through `activePlayer` and
 * `subscribed`. reportState() uses those two fields to find the respawner concerned, whose handler
 * passes a death on to the game.
 */
#include "platform/animal/respawner.hpp"

#include "platform/animal/controller_hooks.hpp"

namespace canopy {

void Respawner::start() {
    // A player already being destroyed counts as none, so a new one is created in its place.
    if (GameObject* existing = activePlayer.get(); existing && !existing->isDestroying()) {
        subscribed = true;
        return;
    }
    if (GameObject* old = controllerHooks().currentPlayer()) engine().destroy(old);
    if (!playerPrefab) {
        engine().services.log.error("Respawner on \"" + gameObject().path() +
                                    "\": no playerPrefab, no player created");
        return;
    }
    GameObject* player =
        engine().instantiate(*playerPrefab, gameObject().position(), gameObject().rotation());
    if (!player) {
        engine().services.log.error("Respawner on \"" + gameObject().path() + "\": the prefab \"" +
                                    playerPrefab->name + "\" could not be built");
        return;
    }
    activePlayer = player;
    controllerHooks().assignPlayer(*player);
    // Set after the hand-over, so a state change reported while the game takes the player is not
    // treated as its death.
    subscribed = true;
}

void Respawner::reportState(GameObject& animal, int stateId) {
    for (Respawner* r : engine().findObjectsOfType<Respawner>())
        if (r->subscribed && r->activePlayer.get() == &animal) r->OnAnimalStateChanged(stateId);
}

void Respawner::OnAnimalStateChanged(int stateId) {
    // Other state changes end here, which lets the controller report each one without sorting them
    // first.
    if (stateId != kDeathState) return;
    controllerHooks().playerDied();
}

void Respawner::reflect(TypeBuilder<Respawner>& t) {
    t.field("playerPrefab", &Respawner::playerPrefab)
        .field("activePlayer", &Respawner::activePlayer)
        .field("subscribed", &Respawner::subscribed)
        .op("OnAnimalStateChanged", &Respawner::OnAnimalStateChanged);
}
CANOPY_COMPONENT(Respawner)

}  // namespace canopy
