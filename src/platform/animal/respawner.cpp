#include "platform/animal/respawner.hpp"

#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"

namespace canopy {

void Respawner::start() {
    if (GameObject* existing = activePlayer.get(); existing && !existing->isDestroying()) {
        subscribed = true;
        return;
    }
    ObjectivesManager* om = ObjectivesManager::Instance.get();
    if (om)
        if (GameObject* old = om->currentPlayer.get()) engine().destroy(old);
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
    if (om) om->AssignPlayer(player);
    subscribed = true;
}

void Respawner::reportState(GameObject& animal, int stateId) {
    for (Respawner* r : engine().findObjectsOfType<Respawner>())
        if (r->subscribed && r->activePlayer.get() == &animal) r->OnAnimalStateChanged(stateId);
}

void Respawner::OnAnimalStateChanged(int stateId) {
    if (stateId != kDeathState) return;
    if (GameManager* gm = GameManager::instance.get()) gm->OpenRevivePanel();
}

void Respawner::reflect(TypeBuilder<Respawner>& t) {
    t.field("playerPrefab", &Respawner::playerPrefab)
        .field("activePlayer", &Respawner::activePlayer)
        .field("subscribed", &Respawner::subscribed)
        .op("OnAnimalStateChanged", &Respawner::OnAnimalStateChanged);
}
CANOPY_COMPONENT(Respawner)

}  // namespace canopy
