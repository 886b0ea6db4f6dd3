// The reward dispatch of rewarded ads: what an earned reward pays and how a failed showing is
// answered. Main thread only: the SDK's reports reach these through MainThreadHandleWork. Every payout
// first checks that the component it needs is still there (the scene may have changed while the
// ad was on screen); a missing one skips that payout with a debug line, and the time scale is set to
// 1 in every case.
#include "frontend/generic_popup.hpp"
#include "frontend/menu_manager.hpp"
#include "level/game_manager.hpp"
#include "objectives/objectives_manager.hpp"
#include "platform/engine.hpp"
#include "platform/store/settings_store.hpp"
#include "services/constants.hpp"

namespace canopy {

namespace {
void skipped(const std::string& type, const char* what) {
    engine().services.log.debug("RewardedAd \"" + type + "\": no " + what + ", nothing paid");
}
}  // namespace

void Constants::RewardedAd(const std::string& _rewardType, int _reward) {
    (void)_reward;  // travels with every reward; no type uses it
    if (_rewardType == "regen") {
        if (ObjectivesManager* om = ObjectivesManager::Instance.get())
            om->gameStarted = true;
        else
            skipped(_rewardType, "ObjectivesManager");
        if (GameManager* gm = GameManager::instance.get()) {
            // The low-vitals panel stays up until this payout, so that an ad closed early leaves
            // the player the choice to retry or decline.
            if (GameObject* panel = gm->healthPanel.get()) panel->setActive(false);
            gm->RestoreVitals();
        } else {
            skipped(_rewardType, "GameManager");
        }
    } else if (_rewardType == "revive") {
        if (GameManager* gm = GameManager::instance.get())
            gm->RespawnAfterAd();
        else
            skipped(_rewardType, "GameManager");
    } else if (_rewardType == "unlockSkin") {
        SettingsStore& store = engine().store();
        const std::string key = store.getString("unlockKey", "");
        store.setInt(key, store.getInt(key, 0) + 1);
    } else if (_rewardType == "taskMethod") {
        if (ObjectivesManager* om = ObjectivesManager::Instance.get()) {
            if (Animator* button = om->taskBtn.get()) {
                GameObject& o = button->gameObject();
                if (Image* image = o.getComponent<Image>()) image->setEnabled(true);
                if (o.childCount() > 0) {
                    GameObject* badge = o.child(0);
                    badge->setActive(false);
                    if (Animator* badgeAnimator = badge->getComponent<Animator>())
                        badgeAnimator->setEnabled(false);
                }
            }
            om->taskMethod();
        } else {
            skipped(_rewardType, "ObjectivesManager");
        }
    } else if (_rewardType == "callUnlockSkin") {
        if (MenuManager* menu = MenuManager::instance.get())
            menu->skinUnlocked();
        else
            skipped(_rewardType, "MenuManager");
    }
    engine().setTimeScale(1);
}

void Constants::RewardedAdFailedShow(const std::string& _rewardType, int _reward, bool UserClosedAd) {
    (void)_reward;
    if (_rewardType == "cash") {
        if (GenericPopup* popup = GenericPopup::instance.get())
            popup->ShowPopup(
                "popup", "Oops",
                UserClosedAd ? "Watch complete Ad To Get Reward" : "Ads Not Avaiable Try Agiain Later",
                false);
        else
            skipped(_rewardType, "GenericPopup");
    }
    engine().setTimeScale(1);
}

}  // namespace canopy
