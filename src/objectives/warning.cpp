/*
 * Shows a message when the player enters a trigger zone and hides it 5 s later, with warned
 * allowing one showing per visit.
 */
#include "objectives/warning.hpp"

#include "objectives/enable_objective.hpp"
#include "platform/physics/physics_world.hpp"

namespace canopy {

void Warning::start() { warned = false; }

void Warning::onTriggerEnter(Collider& other) {
    if (isPlayerObject(other.gameObject())) playerEntered();
}
void Warning::onTriggerExit(Collider& other) {
    if (isPlayerObject(other.gameObject())) playerLeft();
}

void Warning::playerEntered() {
    GameObject* msg = displayMsg.get();
    // Leaving clears warned, so the activeSelf test handles a quick return: enter at 0 s, leave at
    // 1 s, return at 2 s, and the message still goes at 5 s.
    if (warned || !msg || msg->activeSelf()) return;
    msg->setActive(true);
    warned = true;
    invoke<&Warning::OffWarning>(5.0);
}

void Warning::playerLeft() { warned = false; }

void Warning::OffWarning() {
    if (GameObject* msg = displayMsg.get()) msg->setActive(false);
}

void Warning::reflect(TypeBuilder<Warning>& t) {
    t.field("displayMsg", &Warning::displayMsg)
        .field("warned", &Warning::warned)
        .op("OffWarning", &Warning::OffWarning);
}
CANOPY_COMPONENT(Warning)

}  // namespace canopy
