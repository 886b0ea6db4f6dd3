/*
 * Brings the gorilla family into the scene from two kinds of zone that share spawnFamily. One
 * fires when the player leaves: it spawns a copy of the template dressed in start and hands it to
 * the game manager. The other fires when the player enters: it updates the objectives, switches
 * the player off, spawns its own copy and starts the win sequence. Each handler returns at once
 * for the other kind, and `spawned` lets a zone fire once.
 */
#include "objectives/family_found.hpp"

#include "ads/ads_manager.hpp"
#include "level/game_manager.hpp"
#include "objectives/enable_objective.hpp"
#include "objectives/level_completion.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/physics/physics_world.hpp"

namespace canopy {

void FamilyFound::start() {
    spawned = false;
    if (enter) return;
    // Dress the template, so every copy made from it wears the player's skin.
    if (GameObject* family = playingGorillas.get())
        for (int k = 0; k < 4; ++k) dressFigure(family->child(k));
}

GameObject* FamilyFound::spawnFamily() {
    GameObject* family = playingGorillas.get();
    if (!family) {
        engine().services.log.error("FamilyFound on " + gameObject().path() + ": playingGorillas is not set");
        return nullptr;
    }
    GameObject* copy = engine().instantiate(*family, family->position(), family->rotation());
    // Switched on explicitly, so the template itself can stay inactive in the scene.
    if (copy) copy->setActive(true);
    return copy;
}

void FamilyFound::onTriggerEnter(Collider& other) {
    if (isPlayerObject(other.gameObject())) playerEntered(other.gameObject());
}
void FamilyFound::onTriggerExit(Collider& other) {
    if (isPlayerObject(other.gameObject())) playerLeft();
}

void FamilyFound::playerLeft() {
    if (enter || spawned) return;
    if (GameObject* next = nextPart.get()) next->setActive(true);
    GameObject* copy = spawnFamily();
    // The copy is null when no template is set; PlayingGorillas is then cleared, and the zone
    // still counts as fired.
    if (GameManager* gm = GameManager::instance.get()) gm->PlayingGorillas = copy;
    spawned = true;
    gameObject().setActive(false);
    if (GameObject* old = oldGorillas.get()) old->setActive(false);
}

void FamilyFound::playerEntered(GameObject& player) {
    if (!enter || spawned) return;
    ObjectivesManager* om = ObjectivesManager::Instance.get();
    GameManager* gm = GameManager::instance.get();
    if (om) {
        om->findFamily = true;
        om->disableTaskButton();
        om->setLineRenderer(false);
    }
    if (GameObject* next = nextPart.get()) next->setActive(true);
    if (gm) gm->DestroyGorilas();
    // If switching the player off raises an exit event, playerLeft ignores it because `enter` is
    // true here.
    player.setActive(false);
    if (om) om->gameStarted = false;
    spawnFamily();
    // Started on the game manager, not on this zone, which is switched off just below.
    if (gm) gm->startSequence(gm->WinPanelOn());
    spawned = true;
    gameObject().setActive(false);
    if (AdsManager* ads = AdsManager::Instance()) ads->LogEvent("game_completed");
}

void FamilyFound::reflect(TypeBuilder<FamilyFound>& t) {
    t.field("playingGorillas", &FamilyFound::playingGorillas)
        .field("nextPart", &FamilyFound::nextPart)
        .field("enter", &FamilyFound::enter)
        .field("oldGorillas", &FamilyFound::oldGorillas)
        .field("spawned", &FamilyFound::spawned);
}
CANOPY_COMPONENT(FamilyFound)

}  // namespace canopy
