/*
 * Puts the player's current material on an optional mesh at start, then either hands control over
 * at once or stops the level clock and shows the cut scene. ComplteObjective ends both routes: it
 * restarts the clock, lets the manager bring up player and camera, and switches this object off.
 */
#include "objectives/objective_complete.hpp"

#include "objectives/level_completion.hpp"
#include "objectives/objectives_manager.hpp"

namespace canopy {

void ObjectiveComplete::start() {
    if (MeshRenderer* skin = gorillaSkin.get())
        if (const Material* m = currentSkinMaterial()) skin->material = m;
    if (!showCutscene) {
        ComplteObjective();
        return;
    }
    if (GameObject* scene = cutScene.get()) {
        // The clock stops before the scene is activated, so a scene that ends immediately still
        // leaves it running.
        if (ObjectivesManager* om = ObjectivesManager::Instance.get()) om->gameStarted = false;
        scene->setActive(true);
    }
}

void ObjectiveComplete::ComplteObjective() {
    ObjectivesManager* om = ObjectivesManager::Instance.get();
    if (om) {
        om->gameStarted = true;
        om->CutSceneCompleted();
    }
    gameObject().setActive(false);
    if (om) om->EnableTaskButton(false);
}

void ObjectiveComplete::reflect(TypeBuilder<ObjectiveComplete>& t) {
    t.field("cutScene", &ObjectiveComplete::cutScene)
        .field("showCutscene", &ObjectiveComplete::showCutscene)
        .field("gorillaSkin", &ObjectiveComplete::gorillaSkin)
        .op("ComplteObjective", &ObjectiveComplete::ComplteObjective);
}
CANOPY_COMPONENT(ObjectiveComplete)

}  // namespace canopy
