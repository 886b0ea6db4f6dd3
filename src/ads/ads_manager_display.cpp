// Interstitial and banner: the formats that ask nothing of the player.
#include "ads/ads_manager.hpp"
#include "ads/main_thread_handle_work.hpp"
#include "platform/sdk/sdk_services.hpp"

namespace canopy {

void AdsManager::RequestAndLoadInterstitialAd() {
    sdk::AdsSdk* s = sdk();
    if (!s) return;
    std::string unit = InterstitialID;
    if (devBuild() && unit.empty()) unit = kTestInterstitialId;
    // The old ad is destroyed before its handle is overwritten. On the first call there is none,
    // hence the test.
    if (interstitialAd) interstitialAd.destroy();
    interstitialAd = sdk::InterstitialAd(*s, unit);
    // Handlers go on before load() so that no report of this load is missed. They are static
    // functions and hold no reference to the manager.
    interstitialAd.onLoaded(&AdsManager::OnInterstitialAdLoaded);
    interstitialAd.onFailedToLoad(&AdsManager::OnInterstitialAdFailedToLoad);
    interstitialAd.onOpened(&AdsManager::OnInterstitialAdOpening);
    interstitialAd.onClosed(&AdsManager::OnInterstitialAdClosed);
    interstitialAd.load(CreateAdRequest());
}

// Shows the held interstitial if it can be shown now. Otherwise the call is spent on another load
// and recorded as a miss; the caller gets no result either way.
void AdsManager::ShowAds() {
    if (!interstitialAd) return;  // the SDK start has not completed yet
    if (interstitialAd.canShow()) {
        debugLine("Showing interstitial ad.");
        interstitialAd.show();
        return;
    }
    debugLine("Interstitial ad is not ready yet; loading it again.");
    // Loads into the existing object, so the handlers attached in RequestAndLoadInterstitialAd
    // still apply.
    interstitialAd.load(CreateAdRequest());
    LogEvent("Add_Miss_Interstitial");
}

void AdsManager::OnInterstitialAdLoaded() { postDebug("Interstitial ad loaded."); }

void AdsManager::OnInterstitialAdFailedToLoad(const sdk::AdError& error) {
    postDebug("Interstitial ad failed to load with error: " + error.message);
}

void AdsManager::OnInterstitialAdOpening() { postDebug("Interstitial ad opening."); }

void AdsManager::OnInterstitialAdClosed() {
    postDebug("Interstitial ad closed.");
    // This runs on the SDK's thread, so the reload is queued as a hop. The hop loads the same
    // interstitial object again instead of creating a new one.
    MainThreadHandleWork::RequestAdmobInterstitial();
}

void AdsManager::RequestBannerAd() {
    sdk::AdsSdk* s = sdk();
    if (!s) return;
    std::string unit = BannerID;
    if (devBuild() && unit.empty()) unit = kTestBannerId;
    if (bannerView) bannerView.destroy();
    bannerView = sdk::BannerView(*s, unit, toSdkSize(bannerAdSize), bannerPosition);
    // The handlers share ownership of the flags, so a late banner report can still write them
    // after the manager is gone.
    std::shared_ptr<Shared> shared = shared_;
    bannerView.onLoaded([shared] { OnBannerAdLoaded(*shared); });
    bannerView.onFailedToLoad([shared](const sdk::AdError& e) { OnBannerAdFailedToLoad(*shared, e); });
    bannerView.onOpened(&AdsManager::OnBannerAdOpening);
    bannerView.onClosed([shared] { OnBannerAdClosed(*shared); });
    bannerView.load(CreateAdRequest());
}

void AdsManager::HideBanner() {
    if (!bannerView) return;
    bannerView.destroy();
    // An empty handle makes a second call return at the first test and makes hasBannerView report
    // false.
    bannerView = {};
}

void AdsManager::DestroyBannerAd() { HideBanner(); }

void AdsManager::OnBannerAdLoaded(Shared& shared) {
    shared.bannerShowing.store(true);
    postError("Banner view loaded an ad.");
}

void AdsManager::OnBannerAdFailedToLoad(Shared& shared, const sdk::AdError& error) {
    // A failed load also clears a flag left set by an earlier successful one.
    shared.bannerShowing.store(false);
    postError("Banner view failed to load an ad with error: " + error.message);
}

void AdsManager::OnBannerAdOpening() { postError("Banner view full screen content opened."); }

void AdsManager::OnBannerAdClosed(Shared& shared) {
    // The banner stays on screen, but the next qualifying scene change replaces it.
    shared.bannerShowing.store(false);
    postError("Banner view full screen content closed.");
}

}  // namespace canopy
