// The app-open ad: requested once when the manager is created, shown as soon as it has loaded.
#include "ads/ads_manager.hpp"
#include "platform/sdk/sdk_services.hpp"

namespace canopy {

namespace {
// True for an empty string and for one made only of whitespace, because the search then finds no
// other character. A unit id of three spaces therefore counts as missing.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }
constexpr const char* kDisabled = "Open App Ad are disabled, ask from lead if need to enable them or not";
}  // namespace

void AdsManager::LoadOpenAppAd() {
    sdk::AdsSdk* s = sdk();
    if (!s) return;
    std::string unit;
    // The order of the tests matters: a blank id in a development build would otherwise fall into
    // the disabled branch. With UseAppOpenAd false every build ends in that branch, even when an
    // id is set.
    if (devBuild() && blank(AppOpenAdID) && UseAppOpenAd) {
        unit = kTestAppOpenId;
    } else if (blank(AppOpenAdID) || !UseAppOpenAd) {
        errorLine(kDisabled);
        return;
    } else {
        unit = AppOpenAdID;
    }
    // A player whose consent is known gets the child-directed tag with this request too.
    if (PlayerAcceptConcent() != -1) SetRequestConfiguration();
    Ref<AdsManager> self(this);
    sdk::AppOpenAd::load(
        *s, unit, AppOpenPlacement, CreatePlainAdRequest(),
        [self](sdk::AppOpenAd ad, std::optional<sdk::AdError> error) {
            // SDK thread: the result is applied on the main thread.
            onMainStatic(self, [ad = std::move(ad), error = std::move(error)](AdsManager& m) {
                if (error) {
                    debugLine("App open ad failed to load with error: " + error->message);
                    return;
                }
                // The captured handle is const inside this lambda, so it is copied. It must be
                // stored before the next call, which shows whatever AppOpenad holds.
                m.AppOpenad = ad;
                m.ShowAdIfAvailable();
            });
        });
}

void AdsManager::ShowAdIfAvailable() {
    // Returns quietly when nothing is held, for example after a dismissal emptied the handle, or
    // while an app-open ad is on screen.
    if (!AppOpenad || isAppOpenAdShowing()) return;
    std::shared_ptr<Shared> shared = shared_;
    Ref<AdsManager> self(this);
    // Handlers are attached before show() so that they are in place for its first report. Those
    // that write the flag capture the shared state, which stays alive even if the manager is
    // destroyed meanwhile.
    AppOpenad.onClosed([shared, self] {
        // Cleared at once on the SDK thread, so the flag neither waits for the hop nor depends on
        // a live manager.
        shared->appOpenShowing.store(false);
        onMainStatic(self, [](AdsManager& m) { m.HandleAdDidDismissFullScreenContent(); });
    });
    AppOpenad.onFailedToShow([self](const sdk::AdError& error) {
        onMainStatic(self, [error](AdsManager& m) { m.HandleAdFailedToPresentFullScreenContent(error); });
    });
    AppOpenad.onOpened([shared] { HandleAdDidPresentFullScreenContent(*shared); });
    AppOpenad.onImpression(&AdsManager::HandleAdDidRecordImpression);
    AppOpenad.onPaid(&AdsManager::HandlePaidEventAppOpen);
    AppOpenad.show();
}

void AdsManager::HandleAdDidDismissFullScreenContent() {
    debugLine("Closed app open ad");
    AppOpenad = {};
    shared_->appOpenShowing.store(false);
}

void AdsManager::HandleAdFailedToPresentFullScreenContent(const sdk::AdError& error) {
    debugLine("Failed to present the ad (reason: " + error.message + ")");
    // With the handle emptied, IsApOpenAdAvailable turns false, and another ad takes a new
    // LoadOpenAppAd call.
    AppOpenad = {};
}

void AdsManager::HandleAdDidPresentFullScreenContent(Shared& shared) {
    shared.appOpenShowing.store(true);
    postDebug("Displayed app open ad");
}

void AdsManager::HandleAdDidRecordImpression() { postDebug("Recorded ad impression"); }

void AdsManager::HandlePaidEventAppOpen(const sdk::AdValue& value) {
    postDebug("Received paid event. (currency: " + value.currencyCode +
              ", value: " + std::to_string(value.valueMicros));
}

}  // namespace canopy
