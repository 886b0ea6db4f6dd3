#include "objectives/warning.hpp"

namespace canopy {

void Warning::start() { warned = false; }

void Warning::playerEntered() {
    GameObject* msg = displayMsg.get();
    if (warned || !msg || msg->activeSelf()) return;
    msg->setActive(true);
    warned = true;
    invoke("OffWarning", 5.0);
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
