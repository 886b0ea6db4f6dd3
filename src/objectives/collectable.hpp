#pragma once
// A guidance-line target (GameManager::ActiveInstance holds one per objective) and the logic of a
// pickable plank of level 2: picking a plank up points the line at the bridge (after 3 s), dropping
// it away from the bridge points the line back at the plank's own target.
//
// plankPicked and dropPlank are bound by the level to the pick-up and drop events of the plank's
// Pickable (which also reach GameManager::ItemPicked / ItemDroped).
#include "platform/engine.hpp"

namespace canopy {

class Collectable : public Component {
  public:
    // For a plank: the index into GameManager::ActiveInstance that the line returns to when the plank
    // is dropped away from the bridge (its own objective target, 5 to 8).
    int plankLineRendererIndex = 0;

    // Hides the line and the task button, logs "<plank name>_Found", schedules delayPlankPicked (3 s).
    void plankPicked();
    // Shows the line and points it at the bridge (GameManager::ActiveInstance[4]).
    void delayPlankPicked();
    // Dropped while still active: the line points at ActiveInstance[plankLineRendererIndex].
    // Switched off by the bridge: logs "<plank name>_Placed".
    void dropPlank();

    static void reflect(TypeBuilder<Collectable>& t);
};

}  // namespace canopy
