/*
 * Turns the test panel's button presses into calls on the advertising manager, the engine and the
 * rate-us popup. Each handler checks the development-build flag first and looks its target up at
 * the press, so a missing manager or popup drops the press. reflect() registers the handlers under
 * text names, which are separate from the C++ names and must be kept in step by hand.
 */
#include "ads/sample_script.hpp"

#include "ads/ads_manager.hpp"
#include "frontend/rate_us_popup.hpp"

namespace canopy {

namespace {
// The test panel works only in development builds.
bool enabledHere() { return engine().services.app.devBuild; }
}  // namespace

void SampleScript::OnRewarded() {
    if (!enabledHere()) return;
    if (AdsManager* ads = AdsManager::Instance()) ads->ShowRewardedAd("", 0);
}

void SampleScript::OnRewardedAdmobIn() {
    if (!enabledHere()) return;
    if (AdsManager* ads = AdsManager::Instance()) ads->ShowRewardedInterstitialAd();
}

void SampleScript::OnRewardedAdmobVd() {
    if (!enabledHere()) return;
    if (AdsManager* ads = AdsManager::Instance()) ads->ShowRewardedInterstitialAd();
}

void SampleScript::OnInterstitial() {
    if (!enabledHere()) return;
    if (AdsManager* ads = AdsManager::Instance()) ads->ShowAds();
}

void SampleScript::OnSceneSwitch(std::string SceneName) {
    if (!enabledHere()) return;
    // An unknown name is logged and dropped here, before the time scale is touched.
    if (engine().buildIndexOf(SceneName) < 0) {
        engine().services.log.error("SampleScript.OnSceneSwitch: no scene named \"" + SceneName + "\"");
        return;
    }
    engine().setTimeScale(1);
    engine().loadScene(SceneName);
}

void SampleScript::OnRateUs() {
    if (!enabledHere()) return;
    RateUS_Popup* rate = RateUS_Popup::instance.get();
    if (!rate) return;
    // The two texts are switched as a pair before CheckRateUS() runs; either may be missing.
    if (GameObject* o = rate->moreLevelComing.get()) o->setActive(true);
    if (GameObject* o = rate->normalDes.get()) o->setActive(false);
    rate->CheckRateUS();
}

void SampleScript::reflect(TypeBuilder<SampleScript>& t) {
    t.op("OnRewarded", &SampleScript::OnRewarded)
        .op("OnRewardedAdmobIn", &SampleScript::OnRewardedAdmobIn)
        .op("OnRewardedAdmobVd", &SampleScript::OnRewardedAdmobVd)
        .op("OnInterstitial", &SampleScript::OnInterstitial)
        .op("OnSceneSwitch", &SampleScript::OnSceneSwitch)
        .op("OnRateUs", &SampleScript::OnRateUs);
}

CANOPY_COMPONENT(SampleScript)

}  // namespace canopy
