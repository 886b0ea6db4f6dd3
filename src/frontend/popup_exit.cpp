/*
 * Answers the two buttons of the quit popup: both bring back the menu panel if a menu controller
 * exists, then Yes quits and No hides the popup.
 */
#include "frontend/popup_exit.hpp"

#include "frontend/menu_manager.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

namespace {
void click() {
    // Without a sound manager the buttons still work, only silently.
    if (soundManger* sound = soundManger::Instance()) sound->onClick();
}
}  // namespace

void popupExit::btnYes() {
    click();
    if (MenuManager* menu = MenuManager::instance.get()) menu->EnableMenu();
    engine().services.app.quit();
}

void popupExit::btnNo() {
    if (MenuManager* menu = MenuManager::instance.get()) menu->EnableMenu();
    click();
    gameObject().setActive(false);
}

void popupExit::reflect(TypeBuilder<popupExit>& t) {
    t.op("btnYes", &popupExit::btnYes).op("btnNo", &popupExit::btnNo);
}

CANOPY_COMPONENT(popupExit)

}  // namespace canopy
