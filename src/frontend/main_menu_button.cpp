/*
 * Ties the side buttons to a click sound, an interstitial and popups through three local helpers
 * that do nothing when their target is absent. The handlers only show popups and never hide them.
 */
#include "frontend/main_menu_button.hpp"

#include "ads/ads_manager.hpp"
#include "frontend/menu_manager.hpp"
#include "services/sound_manger.hpp"

namespace canopy {

namespace {
void click() {
    if (soundManger* sound = soundManger::Instance()) sound->onClick();
}
void interstitial() {
    if (AdsManager* ads = AdsManager::Instance()) ads->ShowAds();
}
void show(const ObjRef& o) {
    if (GameObject* g = o.get()) g->setActive(true);
}
}  // namespace

// Neither quits nor opens popupExit; it adds only the sound and the ad to what the control's own
// binding does.
void MainMenuButton::OnClickExit() {
    click();
    interstitial();
}

void MainMenuButton::OnClickRateus() { click(); }

void MainMenuButton::OnClickMoreGames() {
    click();
    // Activated before the interstitial is requested, so the popup does not wait on the ad.
    show(popupMoreGame);
    interstitial();
}

void MainMenuButton::OnClickPrivcyPolicy() {
    // OnClickSetting hides the continue and new-game panels, so the policy popup does not share
    // the screen with them; MenuManager::EnableMenu brings one back.
    if (MenuManager* menu = MenuManager::instance.get()) menu->OnClickSetting();
    click();
    show(popupPrivcyPolicy);
}

// Unlike the handlers above, this one and the free-cash one play no click here.
void MainMenuButton::OnclickFacebook() { show(popupFacebook); }

void MainMenuButton::OnClickbtnFreeCash() { show(popupFreeCash); }

void MainMenuButton::reflect(TypeBuilder<MainMenuButton>& t) {
    t.field("popupMoreGame", &MainMenuButton::popupMoreGame)
        .field("popupPrivcyPolicy", &MainMenuButton::popupPrivcyPolicy)
        .field("popupFacebook", &MainMenuButton::popupFacebook)
        .field("popupFreeCash", &MainMenuButton::popupFreeCash)
        .field("popupExit", &MainMenuButton::popupExit)
        .op("OnClickExit", &MainMenuButton::OnClickExit)
        .op("OnClickRateus", &MainMenuButton::OnClickRateus)
        .op("OnClickMoreGames", &MainMenuButton::OnClickMoreGames)
        .op("OnClickPrivcyPolicy", &MainMenuButton::OnClickPrivcyPolicy)
        .op("OnclickFacebook", &MainMenuButton::OnclickFacebook)
        .op("OnClickbtnFreeCash", &MainMenuButton::OnClickbtnFreeCash);
}

CANOPY_COMPONENT(MainMenuButton)

}  // namespace canopy
