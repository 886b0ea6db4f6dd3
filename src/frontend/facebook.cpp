/*
 * Chooses between an app address and a web address by searching the package list that the platform
 * bridge returns at that click. The Yes handler only forwards to the opening step, and the No
 * handler alone deactivates the popup.
 */
#include "frontend/facebook.hpp"

#include "ads/ads_manager.hpp"
#include "platform/sdk/sdk_services.hpp"

namespace canopy {

void facebook::btnYes() { FacebookClick(); }

void facebook::FacebookClick() {
    // Without an ads manager neither address is opened; no ad is requested here.
    if (!AdsManager::Instance()) return;
    if (checkPackageAppIsPresent(kAppPackage))
        engine().services.app.openURL(appAddress());
    else
        engine().services.app.openURL(pageWebAddress);
}

void facebook::btnNo() { gameObject().setActive(false); }

bool facebook::checkPackageAppIsPresent(std::string package) {
    // The bridge lists the phone's installed packages; off the phone it lists none (false: web form).
    SdkServices* s = SdkServices::current();
    if (!s) return false;
    // The id must match as a whole and in exact case; a longer id that merely begins with it does
    // not count.
    for (const std::string& installed : s->bridge.installedPackages())
        if (installed == package) return true;
    return false;
}

void facebook::reflect(TypeBuilder<facebook>& t) {
    t.field("pageId", &facebook::pageId)
        .field("pageWebAddress", &facebook::pageWebAddress)
        .op("btnYes", &facebook::btnYes)
        .op("FacebookClick", &facebook::FacebookClick)
        .op("btnNo", &facebook::btnNo)
        .op("checkPackageAppIsPresent", &facebook::checkPackageAppIsPresent);
}

CANOPY_COMPONENT(facebook)

}  // namespace canopy
