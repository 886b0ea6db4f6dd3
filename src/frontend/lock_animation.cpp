/*
 * Consumes stored unlock flags one per call and drives the matching lock sign through a timed show
 * and hide. The delayed half carries just the index and looks the sign up in the menu again when
 * it resumes.
 */
#include "frontend/lock_animation.hpp"

#include "frontend/menu_manager.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

namespace {
// Null stands for every way of having no sign: no menu, an index outside levelLocked or an empty
// slot.
GameObject* lockSign(int index) {
    MenuManager* menu = MenuManager::instance.get();
    if (!menu || index < 0 || index >= static_cast<int>(menu->levelLocked.size())) return nullptr;
    return menu->levelLocked[static_cast<std::size_t>(index)].get();
}
}  // namespace

void lockAnimation::CheclLevelLocked() {
    static constexpr const char* kFlags[] = {"level2Unlocked", "level3Unlocked", "level4Unlocked"};
    SettingsStore& store = engine().store();
    for (int i = 0; i < 3; ++i) {
        if (store.getInt(kFlags[i], 0) != 1) continue;
        // Flag names count levels from 1 and the list from 0: "level2Unlocked" sits at i = 0 and
        // belongs to index 1.
        const int index = i + 1;
        store.setInt(kFlags[i], 0);
        if (GameObject* sign = lockSign(index)) {
            sign->setActive(true);
            if (Animator* anim = sign->getComponent<Animator>()) anim->setEnabled(true);
        } else {
            engine().services.log.error("lockAnimation: no lock sign for level " + std::to_string(index) +
                                        " in MenuManager.levelLocked");
        }
        startSequence(disableButton(index));
        return;  // one animation per call; the next pending flag waits for the next call
    }
}

Sequence lockAnimation::disableButton(int index) {
    co_await wait(1.4);
    if (GameObject* sign = lockSign(index)) {
        // Switched off before the sign is hidden, so a later showing, as by
        // MenuManager::selectLevel, does not start with the animator enabled.
        if (Animator* anim = sign->getComponent<Animator>()) anim->setEnabled(false);
        sign->setActive(false);
    }
}

void lockAnimation::reflect(TypeBuilder<lockAnimation>& t) {
    t.op("CheclLevelLocked", &lockAnimation::CheclLevelLocked);
}

CANOPY_COMPONENT(lockAnimation)

}  // namespace canopy
