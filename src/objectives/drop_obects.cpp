/*
 * Counts the planks that enter the trigger and shows one more bridge board for each. plankEntered
 * does the work: it updates the count, the boards and the objectives manager, then either prepares
 * the search for the next plank or ends the level and schedules the panel. placed_ and completed_
 * keep repeated trigger events from counting again.
 */
#include "objectives/drop_obects.hpp"

#include <algorithm>

#include "level/game_manager.hpp"
#include "objectives/level_completion.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/physics/physics_world.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

void DropObects::start() {
    if (!objectivePref.empty() && engine().store().getInt(objectivePref, 0) == 1)
        for (const ObjRef& piece : bridgePieces)
            if (piece) piece->setActive(true);
    totalPlacedPieces = 0;
}

void DropObects::onTriggerEnter(Collider& other) {
    if (other.gameObject().compareTag("plank")) plankEntered(other.gameObject());
}

void DropObects::plankEntered(GameObject& plankObj) {
    if (completed_) return;
    ObjRef entering(&plankObj);
    // A plank that enters again would otherwise add a second board.
    if (std::find(placed_.begin(), placed_.end(), entering) != placed_.end()) return;
    placed_.push_back(entering);

    const int pieces = static_cast<int>(bridgePieces.size());
    // With 4 boards and 2 already placed, this gives min(2 + 1, 4) = 3 and shows boards 0 to 2.
    // The cap keeps the loop below inside bridgePieces.
    totalPlacedPieces = std::min(totalPlacedPieces + 1, pieces);
    ObjectivesManager* om = ObjectivesManager::Instance.get();
    if (om) om->plankCount = totalPlacedPieces;
    for (int i = 0; i < totalPlacedPieces; ++i)
        if (GameObject* piece = bridgePieces[i].get()) piece->setActive(true);
    // Must come before the flag loop below, which takes an inactive plank as found; the plank just
    // placed has to be counted there.
    plankObj.setActive(false);

    if (totalPlacedPieces < pieces) {
        if (!om) return;
        om->setLineRenderer(false);
        bool* flags[4] = {&om->findPlank1, &om->findPlank2, &om->findPlank3, &om->findPlank4};
        for (int k = 0; k < 4 && k < static_cast<int>(planks.size()); ++k) {
            GameObject* p = planks[k].get();
            if (!p || !p->activeInHierarchy()) *flags[k] = true;
        }
        om->disableTaskButton();
        om->EnableTaskButton(true);  // guidance to the next plank costs an advertisement
        return;
    }

    // The bridge is whole: level 2 ends.
    completed_ = true;
    if (om) {
        om->disableTaskButton();
        om->setLineRenderer(false);
    }
    recordLevelCompletion(3, "level4Unlocked");
    engine().store().setInt("gotoSkinSelection", 0);
    logLevelCompleted();
    if (om) om->gameStarted = false;
    // Set now, because openLevelCompletePanel would set it only when the panel opens 2 seconds
    // later.
    if (GameManager* gm = GameManager::instance.get()) gm->levelEnded = true;
    invoke<&DropObects::showPanel>(2.0);
}

void DropObects::showPanel() {
    GameManager* gm = GameManager::instance.get();
    openLevelCompletePanel(2, gm ? gm->adPanel.get() : nullptr, false);
}

void DropObects::reflect(TypeBuilder<DropObects>& t) {
    t.field("bridgePieces", &DropObects::bridgePieces)
        .field("planks", &DropObects::planks)
        .field("objectivePref", &DropObects::objectivePref)
        .field("totalPlacedPieces", &DropObects::totalPlacedPieces)
        .op("showPanel", &DropObects::showPanel);
}
CANOPY_COMPONENT(DropObects)

}  // namespace canopy
