// Rewarded ads and rewarded interstitials. Two formats serve one request: the rewarded ad first,
// the rewarded interstitial as the fallback. Earned rewards and failed showings reach the game on
// the main thread through the MainThreadHandleWork hops.
#include "ads/ads_manager.hpp"
#include "ads/main_thread_handle_work.hpp"
#include "frontend/generic_popup.hpp"
#include "platform/sdk/sdk_services.hpp"

namespace canopy {

namespace {
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }
}  // namespace

// Tries the rewarded ad, then the rewarded interstitial, and otherwise starts loading both and
// tells the player. True means that a showing was started, not that the reward was earned: payment
// comes later, through the earned-reward reports.
bool AdsManager::ShowRewardedAd(std::string _rewardType, int _reward) {
    // Must come before any show(), because the reports of the showing carry no reward of the
    // game's own and read this one. It is replaced even when no ad turns out to be available.
    setPendingReward(std::move(_rewardType), _reward);
    if (rewardedAd && rewardedAd.canShow()) {
        debugLine("Showing Rewarded Ad");
        rewardedAd.show();
        return true;
    }
    if (rewardedInterstitialAd) {
        debugLine("Showing Rewarded Interstitial");
        ShowRewardedInterstitialAd();
        // The rewarded ad was not showable, so a new one is requested while the fallback plays,
        // ready for the next request.
        RequestAndLoadRewardedAd();
        return true;
    }
    RequestAndLoadRewardedAd();
    RequestAndLoadRewardedInterstitialAd();
    // The popup is optional: without a live one the miss is still logged and false returned.
    if (GenericPopup* popup = GenericPopup::instance.get())
        popup->ShowPopup("popup", "NETWORK ERROR", "Ad not avaible, try again later.", false);
    LogEvent("Add_Miss_Rewarded");
    return false;
}

// More than a query: when neither format is available it starts loading both and logs a miss
// event. Calling it repeatedly, such as once per frame, would restart the rewarded load each time.
bool AdsManager::IsRewardedAd() {
    if (rewardedAd.isLoaded()) {
        debugLine("Rewarded Ad is available");
        return true;
    }
    if (rewardedInterstitialAd) {
        debugLine("Rewarded Interstitial is available");
        return true;
    }
    debugLine("No RewardedVideo Available");
    RequestAndLoadRewardedAd();
    RequestAndLoadRewardedInterstitialAd();
    LogEvent("Add_Miss_IsRewarded_Method");
    return false;
}

void AdsManager::RequestAndLoadRewardedAd() {
    sdk::AdsSdk* s = sdk();
    if (!s) return;
    std::string unit = RewardedVideoID;
    if (devBuild() && unit.empty()) unit = kTestRewardedId;
    // The previous object is dropped, not destroyed: a report it already started still arrives and
    // acts on the pending reward.
    rewardedAd = sdk::RewardedAd(*s, unit);
    // The new object starts without handlers, so all six are attached again here, before load()
    // can produce a report.
    rewardedAd.onLoaded(&AdsManager::OnRewardedAdLoaded);
    rewardedAd.onFailedToLoad(&AdsManager::OnRewardedLoadFailed);
    rewardedAd.onOpened(&AdsManager::OnRewardedAdOpening);
    rewardedAd.onFailedToShow(&AdsManager::OnRewardedAdFailedToShowEvent);
    rewardedAd.onClosed(&AdsManager::OnRewardedAdClosed);
    rewardedAd.onEarnedReward(&AdsManager::OnRewardedAdEarnedRewardEvent);
    rewardedAd.load(CreateAdRequest());
}

// --- rewarded ad handlers (SDK thread) ---

void AdsManager::OnRewardedAdLoaded() { postDebug("Rewarded ad loaded."); }

void AdsManager::OnRewardedLoadFailed(const sdk::AdError& error) {
    postDebug("Rewarded ad failed to load with error: " + error.message);
}

void AdsManager::OnRewardedAdOpening() { postDebug("Rewarded ad opening."); }

void AdsManager::OnRewardedAdFailedToShowEvent(const sdk::AdError& error) {
    postDebug("Rewarded ad failed to show with error: " + error.message);
    MainThreadHandleWork::RequestAndLoadAdmobRewardedAd();
    // Takes a copy of the pending reward now, so a later ShowRewardedAd cannot change what this
    // failure reports. The final false says that the showing failed without the player closing it.
    PendingReward p = pendingReward();
    MainThreadHandleWork::RewardedShowFailed(std::move(p.rewardType), p.reward, false);
}

void AdsManager::OnRewardedAdEarnedRewardEvent(const sdk::Reward& reward) {
    (void)reward;  // the SDK's reward record is not used: the pending reward says what is paid
    postDebug("Rewarded ad earned reward.");
    // After ShowRewardedAd("coins", 50), for instance, the hop pays 50 "coins" whatever amount the
    // SDK reported.
    PendingReward p = pendingReward();
    MainThreadHandleWork::GiveReward(std::move(p.rewardType), p.reward);
}

void AdsManager::OnRewardedAdClosed() {
    postDebug("Rewarded ad closed.");
    // Closing only asks for the next ad. An earned reward has its own report, so nothing is paid
    // here.
    MainThreadHandleWork::RequestAndLoadAdmobRewardedAd();
}

// --- rewarded interstitial ---

void AdsManager::RequestAndLoadRewardedInterstitialAd() {
    sdk::AdsSdk* s = sdk();
    if (!s) return;
    std::string unit;
    // A blank id gets the test unit only in a development build with the format switched on. Any
    // other blank id, or the format switched off, ends in the disabled branch without touching the
    // held ad.
    if (devBuild() && blank(RewardedInterID) && useRewardedInter) {
        unit = kTestRewardedInterId;
    } else if (blank(RewardedInterID) || !useRewardedInter) {
        errorLine("Rewarded Interstitials are disabled, ask from lead if need to enable them or not");
        return;
    } else {
        unit = RewardedInterID;
    }
    // The held object stays held until this load completes.
    Ref<AdsManager> self(this);
    sdk::RewardedInterstitialAd::load(
        *s, unit, CreatePlainAdRequest(),
        [self](sdk::RewardedInterstitialAd ad, std::optional<sdk::AdError> error) {
            // SDK thread: the result is applied on the main thread.
            onMainStatic(self, [ad = std::move(ad), error = std::move(error)](AdsManager& m) {
                m.AdLoadCallback(ad, error);
            });
        });
}

void AdsManager::AdLoadCallback(sdk::RewardedInterstitialAd ad, std::optional<sdk::AdError> error) {
    if (error) {
        debugLine("Rewarded interstitial ad failed to load with error: " + error->message);
        // A failed load also drops an ad that was still held, so ShowRewardedAd and IsRewardedAd
        // stop counting on the fallback until a later load succeeds.
        rewardedInterstitialAd = {};
        return;
    }
    rewardedInterstitialAd = std::move(ad);
    rewardedInterstitialAd.onFailedToShow(&AdsManager::HandleAdFailedToPresent);
    rewardedInterstitialAd.onOpened(&AdsManager::HandleAdDidPresent);
    rewardedInterstitialAd.onPaid(&AdsManager::HandlePaidEvent);
    std::shared_ptr<Shared> shared = shared_;
    Ref<AdsManager> self(this);
    rewardedInterstitialAd.onClosed([shared, self] {
        // SDK thread: which showing left the screen; the rest happens on the main thread.
        const unsigned long long showing = shared->interShowing.load();
        onMainStatic(self, [showing](AdsManager& m) { m.HandleAdDidDismiss(showing); });
    });
}

void AdsManager::ShowRewardedInterstitialAd() {
    if (!rewardedInterstitialAd) {
        debugLine("Rewarded interstitial ad is not ready yet.");
        return;
    }
    // Built on the first showing and reused afterwards. It can serve them all because it captures
    // only the shared counters and looks up the current showing when it is called.
    if (!interReward_) {
        // One shared earned-reward callback for every showing.
        std::shared_ptr<Shared> shared = shared_;
        interReward_ = [shared](const sdk::Reward&) {
            // Marked on the reporting thread, before the hop, so the mark does not wait for the
            // main thread and the dismissal check can find it.
            shared->interEarned.store(shared->interShowing.load());
            SdkServices* s = SdkServices::current();
            if (!s) return;
            s->ads.executeOnMainThread([] {
                debugLine("Rewarded interstitial ad earned its reward.");
                // Here the pending reward is read once the main thread runs the hop, not at the
                // moment of the report.
                PendingReward p = pendingReward();
                MainThreadHandleWork::GiveReward(std::move(p.rewardType), p.reward);
                MainThreadHandleWork::RequestAndLoadRewardedInterstitialAd();
            });
        };
    }
    // Numbered before show() so that reports of this showing see its number. The first showing is
    // 1, which leaves 0 in interEarned to mean that none has earned yet.
    shared_->interShowing.fetch_add(1);
    rewardedInterstitialAd.show(interReward_);
}

void AdsManager::ShowRewardedAdmob() {
    if (rewardedInterstitialAd) ShowRewardedInterstitialAd();
    if (rewardedAd)
        rewardedAd.show();
    else
        errorLine("Rewarded ad is not ready yet.");
}

// --- rewarded interstitial handlers ---

void AdsManager::HandleAdFailedToPresent(const sdk::AdError& error) {
    postDebug("Rewarded interstitial ad failed to present with error: " + error.message);
    // Reload first, then the failure, each as its own hop. The false again marks a failure that
    // was not the player's choice.
    MainThreadHandleWork::RequestAndLoadRewardedInterstitialAd();
    PendingReward p = pendingReward();
    MainThreadHandleWork::RewardedShowFailed(std::move(p.rewardType), p.reward, false);
}

void AdsManager::HandleAdDidPresent() { postDebug("Rewarded interstitial ad has presented."); }

void AdsManager::HandlePaidEvent(const sdk::AdValue& value) {
    postDebug("Rewarded interstitial ad received a paid event. (currency: " + value.currencyCode +
              ", value: " + std::to_string(value.valueMicros) + ")");
}

void AdsManager::HandleAdDidDismiss(unsigned long long showing) {
    debugLine("Rewarded interstitial ad has dismissed presentation.");
    // The reload is queued whether or not the reward was earned; only the failure report depends
    // on the check started below.
    MainThreadHandleWork::RequestAndLoadRewardedInterstitialAd();
    startSequence(dismissWithoutReward(showing));
}

// Compares the dismissed showing with the last one that earned. If showing 3 earned, interEarned
// is 3 and the routine ends silently. If it was closed early, interEarned is still 2 or lower, and
// the failure hop goes out with true.
Sequence AdsManager::dismissWithoutReward(unsigned long long showing) {
    co_await nextFrame();
    // The earned-reward report of a showing arrives before its dismissal; a showing that left the
    // screen without it was closed early.
    if (shared_->interEarned.load() == showing) co_return;
    PendingReward p = pendingReward();
    MainThreadHandleWork::RewardedShowFailed(std::move(p.rewardType), p.reward, true);
}

}  // namespace canopy
