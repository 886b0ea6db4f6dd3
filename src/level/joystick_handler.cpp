/*
 * Swaps `mover` against this component's own active state, hiding it on enable and showing it on
 * disable; an empty `mover` is skipped.
 */
#include "level/joystick_handler.hpp"

namespace canopy {

void JoystickHandler::onEnable() {
    if (GameObject* m = mover.get()) m->setActive(false);
}

void JoystickHandler::onDisable() {
    if (GameObject* m = mover.get()) m->setActive(true);
}

void JoystickHandler::reflect(TypeBuilder<JoystickHandler>& t) { t.field("mover", &JoystickHandler::mover); }
CANOPY_COMPONENT(JoystickHandler)

}  // namespace canopy
