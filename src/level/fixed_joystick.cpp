/*
 * Applies its own active state in reverse to one other object, and does nothing when none is set.
 */
#include "level/fixed_joystick.hpp"

namespace canopy {

void FixedJoystick::onEnable() {
    if (GameObject* m = mover.get()) m->setActive(false);
}

void FixedJoystick::onDisable() {
    if (GameObject* m = mover.get()) m->setActive(true);
}

void FixedJoystick::reflect(TypeBuilder<FixedJoystick>& t) { t.field("mover", &FixedJoystick::mover); }
CANOPY_COMPONENT(FixedJoystick)

}  // namespace canopy
