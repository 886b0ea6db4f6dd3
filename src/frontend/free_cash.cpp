/*
 * Runs a three-panel dialog: enabling the object resets it to the question, and the watch button
 * swaps the question for one of two answers, depending on what the ads manager returned.
 */
#include "frontend/free_cash.hpp"

#include <string>

#include "ads/ads_manager.hpp"

namespace canopy {

void FreeCash::onEnable() {
    if (GameObject* o = popupViewAddsConfirmation.get()) o->setActive(true);
    if (GameObject* o = popupRewardNotAvailble.get()) o->setActive(false);
    if (GameObject* o = popupGetReward.get()) o->setActive(false);
}

void FreeCash::btnViewAdd() {
    AdsManager* ads = AdsManager::Instance();
    // A missing manager and a false return both lead to the not-available panel. The same reward
    // goes into the request and into the text, so the two amounts agree.
    if (ads && ads->ShowRewardedAd("cash", reward)) {
        if (Text* t = cash.get()) t->text = std::to_string(reward);
        if (GameObject* o = popupGetReward.get()) o->setActive(true);
    } else {
        if (GameObject* o = popupRewardNotAvailble.get()) o->setActive(true);
    }
    // Done on both paths, so the question never stays beside its answer.
    if (GameObject* o = popupViewAddsConfirmation.get()) o->setActive(false);
}

void FreeCash::btnClosePopup() { gameObject().setActive(false); }

void FreeCash::reflect(TypeBuilder<FreeCash>& t) {
    t.field("reward", &FreeCash::reward)
        .field("popupGetReward", &FreeCash::popupGetReward)
        .field("popupRewardNotAvailble", &FreeCash::popupRewardNotAvailble)
        .field("popupViewAddsConfirmation", &FreeCash::popupViewAddsConfirmation)
        .field("cash", &FreeCash::cash)
        .op("btnViewAdd", &FreeCash::btnViewAdd)
        .op("btnClosePopup", &FreeCash::btnClosePopup);
}

CANOPY_COMPONENT(FreeCash)

}  // namespace canopy
