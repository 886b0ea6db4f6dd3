/*
 * Narrows trigger events to the player and reacts by the zone's kind. Entry handles the one-time
 * goals, guarded by `reached`, and the river, which may fire again; stay and exit handle
 * conditions that last while the player is inside. Most results are left as flags on the game and
 * objectives managers, while the mountain also writes the level record and opens the panel.
 */
#include "objectives/enable_objective.hpp"

#include "creatures/decrease_health.hpp"
#include "creatures/enemy.hpp"
#include "level/game_manager.hpp"
#include "objectives/level_completion.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/physics/physics_world.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

bool isPlayerObject(const GameObject& obj) { return obj.getComponent<decreaseHealth>() != nullptr; }

void EnableObjective::onTriggerEnter(Collider& other) {
    if (isPlayerObject(other.gameObject())) playerEntered(other.gameObject());
}
void EnableObjective::onTriggerStay(Collider& other) {
    // Repeats while the player is inside, so a line shown meanwhile by other code, such as
    // Collectable::dropPlank, is hidden again.
    if (isPlayerObject(other.gameObject())) playerStays();
}
void EnableObjective::onTriggerExit(Collider& other) {
    if (isPlayerObject(other.gameObject())) playerLeft();
}

void EnableObjective::playerEntered(GameObject&) {
    GameManager* gm = GameManager::instance.get();
    ObjectivesManager* om = ObjectivesManager::Instance.get();
    switch (currentobject) {
        case objectType::river:
            if (!gm) return;
            gm->diedFromWater = true;
            // Set before dieFromWater is called, so the revive point is already this river's when
            // the drain begins.
            gm->revivePosition = reviveRespawnTransform;
            // One drain chain at a time: a second entry only moves the revive point.
            if (!gm->waterDrainRunning()) gm->dieFromWater();
            return;
        case objectType::bridge:
            if (reached) return;
            reached = true;
            if (om) {
                om->setLineRenderer(false);
                om->goToBridge = true;
                om->disableTaskButton();
                // Passes false, where DropObects passes true for guidance that costs an
                // advertisement.
                om->EnableTaskButton(false);
            }
            if (GameObject* p = plank.get()) p->setActive(true);
            return;
        case objectType::mounatin: {
            // Level 1 ends here once per level run.
            if (reached) return;
            reached = true;
            // Level 1 is stored under status number 2, just as DropObects stores level 2 under 3,
            // so the number runs one ahead of the level.
            recordLevelCompletion(2, "level3Unlocked");
            logLevelCompleted();
            engine().store().setInt("gotoSkinSelection", 1);
            if (om) om->gameStarted = false;
            // Without a game manager the panel is null, but the success sound and the rating
            // request still go ahead.
            openLevelCompletePanel(1, gm ? gm->adPanel.get() : nullptr, true);
            return;
        }
        // The barbarian and setAnimationIndex kinds act on stay and exit, so entry has nothing to
        // do for them.
        default:
            return;
    }
}

void EnableObjective::playerStays() {
    if (currentobject == objectType::barbarian) {
        if (ObjectivesManager* om = ObjectivesManager::Instance.get()) om->setLineRenderer(false);
    } else if (currentobject == objectType::setAnimationIndex) {
        if (GameManager* gm = GameManager::instance.get()) gm->setAnimationIndex = true;
    }
}

void EnableObjective::playerLeft() {
    if (currentobject == objectType::barbarian) {
        // The line comes back only while the area's barbarian (on this zone's parent or above) lives;
        // an area whose barbarian is gone keeps it hidden.
        const Enemy* barbarian = nullptr;
        // Starts at the parent and stops at the first ancestor with an Enemy, so the nearest one
        // decides. An Enemy on the zone itself is not considered.
        for (GameObject* o = gameObject().parent(); o && !barbarian; o = o->parent())
            barbarian = o->getComponent<Enemy>();
        if (barbarian && barbarian->health > 0)
            if (ObjectivesManager* om = ObjectivesManager::Instance.get()) om->setLineRenderer(true);
    } else if (currentobject == objectType::setAnimationIndex) {
        if (GameManager* gm = GameManager::instance.get()) gm->setAnimationIndex = false;
    }
}

void EnableObjective::reflect(TypeBuilder<EnableObjective>& t) {
    t.field("currentobject", &EnableObjective::currentobject)
        .field("plank", &EnableObjective::plank)
        .field("reviveRespawnTransform", &EnableObjective::reviveRespawnTransform)
        .field("reached", &EnableObjective::reached);
}
CANOPY_COMPONENT(EnableObjective)

}  // namespace canopy
