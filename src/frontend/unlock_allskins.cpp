/*
 * Resets the stored skin-selection request whenever its object becomes active, and writes to the
 * store only when the stored value is 1.
 */
#include "frontend/unlock_allskins.hpp"

#include "platform/store/settings_store.hpp"

namespace canopy {

void unlockAllskins::onEnable() { enableSkinPanel(); }

void unlockAllskins::enableSkinPanel() {
    SettingsStore& store = engine().store();
    if (store.getInt("gotoSkinSelection", 0) == 1) store.setInt("gotoSkinSelection", 0);
}

void unlockAllskins::reflect(TypeBuilder<unlockAllskins>& t) {
    t.op("enableSkinPanel", &unlockAllskins::enableSkinPanel);
}

CANOPY_COMPONENT(unlockAllskins)

}  // namespace canopy
