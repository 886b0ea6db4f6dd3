/*
 * Answers the two buttons of the privacy popup. Both end by hiding it and then asking the menu
 * controller, if there is one, for the menu panel; Yes first passes the policy address to the
 * platform.
 */
#include "frontend/privacy_policy.hpp"

#include "ads/ads_manager.hpp"
#include "frontend/menu_manager.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

namespace {
void click() {
    if (soundManger* sound = soundManger::Instance()) sound->onClick();
}
}  // namespace

void PrivacyPolicy::btnYes() {
    click();
    // The address lives on the ads manager, so without one Yes just closes the popup, as No does.
    if (AdsManager* ads = AdsManager::Instance()) {
        // An empty address is never handed to the platform.
        if (ads->PrivacyPolicyLink.empty())
            engine().services.log.error(
                "PrivacyPolicy: AdsManager.PrivacyPolicyLink is empty; nothing opened");
        else
            engine().services.app.openURL(ads->PrivacyPolicyLink);
    }
    gameObject().setActive(false);
    if (MenuManager* menu = MenuManager::instance.get()) menu->EnableMenu();
}

void PrivacyPolicy::btnNo() {
    click();
    gameObject().setActive(false);
    if (MenuManager* menu = MenuManager::instance.get()) menu->EnableMenu();
}

void PrivacyPolicy::reflect(TypeBuilder<PrivacyPolicy>& t) {
    t.op("btnYes", &PrivacyPolicy::btnYes).op("btnNo", &PrivacyPolicy::btnNo);
}

CANOPY_COMPONENT(PrivacyPolicy)

}  // namespace canopy
