/*
 * Keeps one rating popup across scene loads, counts the requests to show it, and runs the in-app
 * review when the player agrees. CheckRateUS schedules the popup once enough calls have passed,
 * and the rate button starts the review sequence. That sequence falls back to the store page when
 * the review service is absent or one of its operations fails. The stored "isRated" mark ends
 * further offers.
 */
#include "frontend/rate_us_popup.hpp"

#include <memory>

#include "frontend/menu_manager.hpp"
#include "frontend/store_page.hpp"
#include "platform/sdk/sdk_services.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {

Ref<RateUS_Popup> RateUS_Popup::instance;

bool RateUS_Popup::isRated() { return engine().store().getInt("isRated", 0) == 1; }
void RateUS_Popup::isRated(bool rated) { engine().store().setInt("isRated", rated ? 1 : 0); }

sdk::ReviewService* RateUS_Popup::reviewManager() {
    SdkServices* s = SdkServices::current();
    return s ? &s->review : nullptr;
}

void RateUS_Popup::awake() {
    // The first copy takes the slot and outlives scene loads, so its rateUScount carries on from
    // one scene to the next.
    if (!instance) {
        instance = this;
        engine().dontDestroyOnLoad(&gameObject());
    } else if (instance.get() != this) {
        engine().destroy(&gameObject());  // the copy that came back with a reloaded menu
    }
}

// Returns true only when the popup has been scheduled. With displayPopupAfter at 3, three calls
// return false, and the fourth schedules it and restarts the count.
bool RateUS_Popup::CheckRateUS() {
    if (isRated()) return false;
    ++rateUScount;
    if (rateUScount <= displayPopupAfter) return false;
    // Hidden at once and brought back with the same delay as the popup.
    if (GameObject* o = later.get()) o->setActive(false);
    invoke<&RateUS_Popup::EnableLater>(2.0);
    rateUScount = 0;
    invoke<&RateUS_Popup::EnablePopUp>(2.0);
    return true;
}

void RateUS_Popup::EnableLater() {
    if (GameObject* o = later.get()) o->setActive(true);
}

void RateUS_Popup::EnablePopUp() {
    if (GameObject* o = popUp.get()) o->setActive(true);
}

void RateUS_Popup::btnRateClick() {
    startSequence(review());
    // Set on the press, without waiting for the review's outcome, so a failed review also ends the
    // offers.
    isRated(true);
    if (GameObject* o = popUp.get()) o->setActive(false);
    if (MenuManager* menu = MenuManager::instance.get()) menu->EnableMenu();
}

void RateUS_Popup::btnNoClick() {
    if (GameObject* o = popUp.get()) o->setActive(false);
    if (MenuManager* menu = MenuManager::instance.get()) menu->EnableMenu();
}

Sequence RateUS_Popup::review() {
    Log& log = engine().services.log;
    log.debug("Review started");
    sdk::ReviewService* client = reviewManager();
    if (!client) {
        log.error("Error in Ingame rateus taking player to store_1");
        openStorePage();
        co_return;
    }
    std::shared_ptr<const sdk::ReviewOperation> request = client->requestReviewFlow();
    // The lambda holds its own shared pointer, so the operation stays alive while the sequence
    // waits on it.
    auto requestDone = [request] { return request->done(); };
    co_await waitUntil(requestDone);
    if (request->failed()) {
        engine().services.log.error("Error in Ingame rateus taking player to store_1");
        openStorePage();
        co_return;
    }
    // The launch needs the ticket of the finished request; it is cleared once the launch is over.
    _playReviewInfo = request->ticket();
    // The service may have gone with the run while the request was pending.
    client = reviewManager();
    // Stays null when the service has gone, which the check at the end treats like a failed
    // launch.
    std::shared_ptr<const sdk::ReviewOperation> launch;
    if (client) {
        launch = client->launchReviewFlow(_playReviewInfo);
        auto launchDone = [launch] { return launch->done(); };
        co_await waitUntil(launchDone);
    }
    _playReviewInfo = {};
    if (!launch || launch->failed()) {
        engine().services.log.error("Error in Ingame rateus taking player to store_2");
        openStorePage();
    }
}

void RateUS_Popup::reflect(TypeBuilder<RateUS_Popup>& t) {
    t.field("later", &RateUS_Popup::later)
        .field("displayPopupAfter", &RateUS_Popup::displayPopupAfter)
        .field("popUp", &RateUS_Popup::popUp)
        .field("normalDes", &RateUS_Popup::normalDes)
        .field("moreLevelComing", &RateUS_Popup::moreLevelComing)
        .field("rateUScount", &RateUS_Popup::rateUScount)
        .op("CheckRateUS", &RateUS_Popup::CheckRateUS)
        .op("EnableLater", &RateUS_Popup::EnableLater)
        .op("EnablePopUp", &RateUS_Popup::EnablePopUp)
        .op("btnRateClick", &RateUS_Popup::btnRateClick)
        .op("btnNoClick", &RateUS_Popup::btnNoClick);
}

CANOPY_COMPONENT(RateUS_Popup)

}  // namespace canopy
