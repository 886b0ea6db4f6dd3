/*
 * Runs the game's ad start-up behind an age and consent gate, and handles push messages and
 * analytics events on the side. awake() requests the app-open ad and then checks the stored
 * consent: if the player was never asked, the gate opens and start-up stops there, otherwise the
 * SDK starts and the next scene is scheduled. From the gate, CheckAge() either records a refusal
 * itself or opens the popup that SetConsent() answers, and both paths end in the same SDK start
 * and scene load. SDK callbacks reach the manager through onMainStatic(). Age and consent live in
 * the settings store and are read again for each request.
 */
#include "ads/ads_manager.hpp"

#include <cmath>

#include "platform/sdk/sdk_services.hpp"
#include "platform/store/settings_store.hpp"
#include "platform/text.hpp"

namespace canopy {

// Cache behind Instance(). onDestroy() clears it only when it refers to the manager being
// destroyed.
Ref<AdsManager> AdsManager::instance;
// Guards rewardType_ and reward_ as a pair, so that a reader cannot see the type of one reward
// with the amount of another.
std::mutex AdsManager::pendingLock_;
std::string AdsManager::rewardType_;
int AdsManager::reward_ = 0;

// The switch has no default, which lets the compiler warn when an enumerator is added. The final
// return catches a value outside the enumeration and falls back to the smart banner.
sdk::AdSize toSdkSize(BannerAdSize size) {
    switch (size) {
        case BannerAdSize::SmartBanner:
            return sdk::AdSize::smartBanner();
        case BannerAdSize::Banner:
            return sdk::AdSize::banner();
        case BannerAdSize::LargeBanner:
            return sdk::AdSize::largeBanner();
        case BannerAdSize::MediumRectangle:
            return sdk::AdSize::mediumRectangle();
    }
    return sdk::AdSize::smartBanner();
}

// ---------------- class-wide ----------------

AdsManager* AdsManager::Instance() {
    // The cached reference is used while it still resolves. Otherwise the scene is searched and
    // the result cached, null included, so a failed search is simply repeated on the next call.
    if (AdsManager* m = instance.get()) return m;
    AdsManager* found = engine().findObjectOfType<AdsManager>();
    instance = found;
    return found;
}

// Returns a copy made under the lock, so the caller can use it after the lock is released.
AdsManager::PendingReward AdsManager::pendingReward() {
    std::lock_guard lock(pendingLock_);
    return {rewardType_, reward_};
}

// Replaces the previous reward instead of adding to it: 10 followed by 5 leaves 5. The string is
// moved in under the lock.
void AdsManager::setPendingReward(std::string rewardType, int reward) {
    std::lock_guard lock(pendingLock_);
    rewardType_ = std::move(rewardType);
    reward_ = reward;
}

// A player with no stored age reads as 13, which is not below 13 for the child-directed tag but is
// still under the consent age that SetConsent() checks.
int AdsManager::PlayerAge() { return engine().store().getInt("PlayerAge", 13); }
void AdsManager::PlayerAge(int age) { engine().store().setInt("PlayerAge", age); }
// -1 means never asked, which is also what a missing key gives; 0 is refused and 1 accepted. The
// request builders treat anything but 1 as no consent.
int AdsManager::PlayerAcceptConcent() { return engine().store().getInt("isConsentYes", -1); }
void AdsManager::PlayerAcceptConcent(int state) { engine().store().setInt("isConsentYes", state); }

bool AdsManager::IsBannerAdShowing() const { return shared_->bannerShowing.load(); }
bool AdsManager::isAppOpenAdShowing() const { return shared_->appOpenShowing.load(); }

// Null when no SDK services exist, so every caller has to test the result before using it.
sdk::AdsSdk* AdsManager::sdk() {
    SdkServices* s = SdkServices::current();
    return s ? &s->ads : nullptr;
}

bool AdsManager::devBuild() { return engine().services.app.devBuild; }

void AdsManager::debugLine(const std::string& line) { engine().services.log.debug(line); }
void AdsManager::errorLine(const std::string& line) { engine().services.log.error(line); }

// Static, and routed through the services' postLog() instead of the engine log, so callbacks can
// use it without a manager. The flag is false for a debug line and true for an error. Without
// services the line is dropped.
void AdsManager::postDebug(std::string line) {
    if (SdkServices* s = SdkServices::current()) s->postLog(std::move(line), false);
}
void AdsManager::postError(std::string line) {
    if (SdkServices* s = SdkServices::current()) s->postLog(std::move(line), true);
}

// Takes a Ref instead of a raw pointer because the queued call may run after the manager is gone.
// The reference is resolved only inside the queued function, and fn is skipped if it yields null.
// Without services fn is never queued.
void AdsManager::onMainStatic(Ref<AdsManager> self, std::function<void(AdsManager&)> fn) {
    SdkServices* s = SdkServices::current();
    if (!s) return;
    s->ads.executeOnMainThread([self, fn = std::move(fn)] {
        if (AdsManager* m = self.get()) fn(*m);
    });
}

void AdsManager::onMain(std::function<void(AdsManager&)> fn) {
    onMainStatic(Ref<AdsManager>(this), std::move(fn));
}

// ---------------- creation ----------------

void AdsManager::awake() {
    // 1. Log output only in development builds; this governs every log line of the game.
    engine().services.log.enabled = devBuild();
    // 2. The screen never sleeps while the game runs.
    engine().services.app.sleepTimeout = -1;
    // 3.
    if (PrivacyPolicyLink.empty()) errorLine("-------------------------Ad Privacy policy from sheet");
    // From here on OnAgeChange() accepts slider changes. It is set before InitAdsManager(), which
    // may show the gate.
    created_ = true;
    // 4. The app-open ad is requested before the age gate and the SDK start.
    LoadOpenAppAd();
    // 5.
    InitAdsManager();
    // 6.
    engine().dontDestroyOnLoad(&gameObject());
    // 7.
    engine().setTimeScale(1);
}

// Keeps both subscription tokens for onDestroy(). None of the callbacks captures the manager, so a
// late dependency answer cannot touch a destroyed one.
void AdsManager::start() {
    if (!UsePushNoticification) return;
    SdkServices* s = SdkServices::current();
    if (!s) return;
    pushToken_ = s->push.onTokenReceived(&AdsManager::OnTokenReceived);
    pushMessage_ = s->push.onMessageReceived(&AdsManager::OnMessageReceived);
    s->push.checkDependencies([](sdk::DependencyStatus status) {
        if (status == sdk::DependencyStatus::Available)
            postDebug("Push messaging is ready: all dependencies are available.");
        else
            postError("Could not resolve all push-messaging dependencies: " +
                      std::string(sdk::dependencyStatusName(status)));
    });
}

// A zero token means not subscribed. Zeroing both afterwards makes a second call harmless, and the
// identity test on instance keeps the destruction of a duplicate manager from clearing the cached
// one.
void AdsManager::onDestroy() {
    if (SdkServices* s = SdkServices::current()) {
        if (pushToken_) s->push.unsubscribe(pushToken_);
        if (pushMessage_) s->push.unsubscribe(pushMessage_);
    }
    pushToken_ = pushMessage_ = 0;
    if (instance.get() == this) instance.reset();
}

void AdsManager::InitAdsManager() {
    if (PlayerAcceptConcent() == -1) {
        // Never asked: the age gate, and nothing else until it is answered.
        if (AgeConsent) AgeConsent->setActive(true);
        return;
    }
    // A stored answer, 0 as well as 1, skips the gate. Setting this makes later calls to
    // CheckAge() and SetConsent() return at once.
    consentDecided = true;
    InitAdmobAds();
    LoadNextScene(timeToLoadNextScene);
}

void AdsManager::InitAdmobAds() {
    // One start per run: a second call would subscribe and start again.
    if (sdkStarted_) return;
    sdkStarted_ = true;
    engine().onActiveSceneChanged(this, [this](int current, int next) { ChangedActiveScene(current, next); });
    sdk::AdsSdk* s = sdk();
    if (!s) return;
    s->setAppPauseWhileInBackground(true);
    // Must come before initialize(), so that the loads requested when initialization completes
    // already carry the age tag.
    SetRequestConfiguration();
    Ref<AdsManager> self(this);
    s->initialize([self](const sdk::InitializationStatus& status) {
        // SDK thread: nothing of the manager is touched before the executor's hop.
        onMainStatic(self, [status](AdsManager& m) { m.HandleInitCompleteAction(status); });
    });
}

// Turns the stored answers into the age tag. With consent at -1 the tag stays unspecified and
// network2 is not told an age; otherwise an age of 12 gives Child and 13 gives NotChild.
void AdsManager::SetRequestConfiguration() {
    sdk::AdsSdk* s = sdk();
    if (!s) return;
    sdk::RequestConfiguration config;
    config.testDeviceIds.push_back("SIMULATOR");
    if (!testDeviceId.empty()) config.testDeviceIds.push_back(testDeviceId);
    if (PlayerAcceptConcent() == -1) {
        config.tag = sdk::ChildDirectedTag::Unspecified;
    } else {
        const int age = PlayerAge();
        s->network2().setAgeRestrictedUser(age < 13);
        config.tag = age < 13 ? sdk::ChildDirectedTag::Child : sdk::ChildDirectedTag::NotChild;
    }
    s->setRequestConfiguration(std::move(config));
}

// Without an SDK the request is built bare, with neither extras nor keyword. Otherwise consent 1
// gives the consent string "1" and no extra, while 0 and -1 both give "0" and the "npa" extra.
// setDoNotSell(true) applies whatever the consent.
sdk::AdRequest AdsManager::CreateAdRequest() {
    sdk::AdRequest::Builder builder;
    sdk::AdsSdk* s = sdk();
    if (!s) return builder.build();
    // The mediation calls set process-wide settings of each network, so they are repeated before
    // every standard request with the consent state read afresh.
    s->network1().setGdprRequired(PlayerAcceptConcent() == 1);
    s->network2().setHasUserConsent(PlayerAcceptConcent() == 1);
    s->network2().setDoNotSell(true);
    s->network3().setMetaData("gdpr.consent", PlayerAcceptConcent() == 1);
    s->network3().setMetaData("privacy.consent", PlayerAcceptConcent() == 1);
    if (PlayerAcceptConcent() == 1) {
        s->network1().setGdprConsentString("1");
    } else {
        s->network1().setGdprConsentString("0");
        builder.addExtra("npa", "1");
    }
    builder.addKeyword(targetingKeyword);
    return builder.build();
}

// Carries only the "npa" extra: it makes no mediation calls and adds no keyword, so it leaves the
// networks' process-wide settings as they were.
sdk::AdRequest AdsManager::CreatePlainAdRequest() const {
    sdk::AdRequest::Builder builder;
    if (PlayerAcceptConcent() != 1) builder.addExtra("npa", "1");
    return builder.build();
}

// Runs on the main thread, after the hop queued in InitAdmobAds().
void AdsManager::HandleInitCompleteAction(const sdk::InitializationStatus& status) {
    (void)status;  // not examined: the first loads are requested whatever the start reports
    RequestAndLoadRewardedAd();
    RequestAndLoadRewardedInterstitialAd();
    LogEvent("Splash_Scene");
    RequestBannerAd();
    RequestAndLoadInterstitialAd();
}

void AdsManager::LoadNextScene(float delay) { invoke<&AdsManager::DeleyedForNextScane>(delay); }

// The name is checked first, so an unknown scene logs an error and the current scene stays. The
// time scale is reset so that the next scene does not start paused or slowed.
void AdsManager::DeleyedForNextScane() {
    if (engine().buildIndexOf(nextSceneName) < 0) {
        errorLine("AdsManager.nextSceneName: no scene named \"" + nextSceneName + "\" in the build list");
        return;
    }
    engine().setTimeScale(1);
    engine().loadScene(nextSceneName);
}

void AdsManager::ChangedActiveScene(int current, int next) {
    (void)next;
    // current < 0: no scene was replaced (the launch's first scene became active); the banner's
    // first request waits for the SDK start.
    if (current < 0) return;
    // current is the scene being left. Going from scene 0 to 1 requests nothing here, while going
    // from 1 to 2 requests a banner unless one is already showing.
    if (!IsBannerAdShowing() && current != 0) {
        debugLine("Loading_Banner_On_Scene_Load");
        RequestBannerAd();
    }
}

// ---------------- age gate ----------------

void AdsManager::OnAgeChange() {
    // The slider's value is set while the scene is built; only changes after creation are the
    // player's.
    // Once the age is confirmed the slider is locked and its answer stands.
    if (!created_ || !AgeSlider || ageDecided) return;
    // The fraction is dropped for storage, so 15.9 is stored as 15. The age is saved even when
    // there is no label to update.
    const float v = AgeSlider->value();
    PlayerAge(static_cast<int>(std::trunc(v)));
    if (!AgeValue) return;
    if (v >= 19.0f)
        AgeValue->text = "I am 18+ Years Old";
    else
        AgeValue->text = "I am " + formatFloat(v) + " Years Old";
}

// Confirms the slider's age once. At kConsentAge or above the flow pauses at the popup, and
// SetConsent() continues it; below that, consent is recorded as refused without asking.
void AdsManager::CheckAge() {
    if (consentDecided || ageDecided) return;
    if (!AgeSlider) {
        errorLine("AdsManager.CheckAge: the age gate has no AgeSlider");
        return;
    }
    const float v = AgeSlider->value();
    // The stored age is what the child-directed tag reads: store the confirmed answer and lock the
    // slider, so a later slide cannot change the age the consent answer goes with.
    PlayerAge(static_cast<int>(std::trunc(v)));
    ageDecided = true;
    AgeSlider->interactable = false;
    if (v >= static_cast<float>(kConsentAge)) {
        if (adsConsentPopup) adsConsentPopup->setActive(true);
        return;
    }
    // Stored before InitAdmobAds(), because SetRequestConfiguration() reads it there: a value
    // still at -1 would leave the age tag unspecified.
    PlayerAcceptConcent(0);
    consentDecided = true;
    InitAdmobAds();
    LoadNextScene(1.0f);
}

// Only the first answer counts. The age compared is the one CheckAge() stored, so a yes at 15 is
// recorded as 0 and a yes at 16 as 1.
void AdsManager::SetConsent(bool Value) {
    if (consentDecided) return;
    // Personalised ads are never accepted for a player under 16, whatever the popup says.
    PlayerAcceptConcent(Value && PlayerAge() >= kConsentAge ? 1 : 0);
    consentDecided = true;
    LoadNextScene(1.0f);
    InitAdmobAds();
}

// ---------------- analytics, push, privacy ----------------

void AdsManager::LogEvent(std::string Information) {
    // The analytics event needs the SDK services, but the debug line is written with or without
    // them.
    if (SdkServices* s = SdkServices::current()) s->analytics.logEvent(Information);
    debugLine("----------------------------Log:" + Information);
}

void AdsManager::OnTokenReceived(const std::string& token) {
    (void)token;  // neither stored nor sent anywhere
    postDebug("Received Registration Token: ");
}

void AdsManager::OnMessageReceived(const sdk::PushMessage& message) {
    postDebug("Received a new message from: " + message.from);
}

void AdsManager::OnPrivacyPolicy() {
    if (PrivacyPolicyLink.empty()) {
        errorLine("-------------------------Ad Privacy policy from sheet");
        return;
    }
    engine().services.app.openURL(PrivacyPolicyLink);
}

// ---------------- reflection ----------------

void AdsManager::reflect(TypeBuilder<AdsManager>& t) {
    // The strings are the names by which members are looked up, separate from the C++ identifiers.
    // Renaming a member should leave its string alone, or data that uses the old name no longer
    // matches.
    t.field("BannerID", &AdsManager::BannerID)
        .field("InterstitialID", &AdsManager::InterstitialID)
        .field("RewardedVideoID", &AdsManager::RewardedVideoID)
        .field("bannerPosition", &AdsManager::bannerPosition)
        .field("bannerAdSize", &AdsManager::bannerAdSize)
        .field("useRewardedInter", &AdsManager::useRewardedInter)
        .field("RewardedInterID", &AdsManager::RewardedInterID)
        .field("UseAppOpenAd", &AdsManager::UseAppOpenAd)
        .field("AppOpenAdID", &AdsManager::AppOpenAdID)
        .field("AppOpenPlacement", &AdsManager::AppOpenPlacement)
        .field("UsePushNoticification", &AdsManager::UsePushNoticification)
        .field("PrivacyPolicyLink", &AdsManager::PrivacyPolicyLink)
        .field("AgeValue", &AdsManager::AgeValue)
        .field("AgeSlider", &AdsManager::AgeSlider)
        .field("adsConsentPopup", &AdsManager::adsConsentPopup)
        .field("AgeConsent", &AdsManager::AgeConsent)
        .field("nextSceneName", &AdsManager::nextSceneName)
        .field("timeToLoadNextScene", &AdsManager::timeToLoadNextScene)
        .field("AppId", &AdsManager::AppId)
        .field("moreGamesLink", &AdsManager::moreGamesLink)
        .field("testDeviceId", &AdsManager::testDeviceId)
        .field("targetingKeyword", &AdsManager::targetingKeyword)
        .field("consentDecided", &AdsManager::consentDecided)
        .field("ageDecided", &AdsManager::ageDecided)
        .prop("IsBannerAdShowing", &AdsManager::IsBannerAdShowing)
        .prop("isAppOpenAdShowing", &AdsManager::isAppOpenAdShowing)
        .prop("IsApOpenAdAvailable", &AdsManager::IsApOpenAdAvailable)
        .prop("hasRewardedAd", &AdsManager::hasRewardedAd)
        .prop("hasRewardedInterstitialAd", &AdsManager::hasRewardedInterstitialAd)
        .prop("hasInterstitialAd", &AdsManager::hasInterstitialAd)
        .prop("hasBannerView", &AdsManager::hasBannerView)
        .op("InitAdsManager", &AdsManager::InitAdsManager)
        .op("InitAdmobAds", &AdsManager::InitAdmobAds)
        .op("SetRequestConfiguration", &AdsManager::SetRequestConfiguration)
        .op("LoadNextScene", &AdsManager::LoadNextScene)
        .op("DeleyedForNextScane", &AdsManager::DeleyedForNextScane)
        .op("ChangedActiveScene", &AdsManager::ChangedActiveScene)
        .op("CheckAge", &AdsManager::CheckAge)
        .op("OnAgeChange", &AdsManager::OnAgeChange)
        .op("SetConsent", &AdsManager::SetConsent)
        .op("LogEvent", &AdsManager::LogEvent)
        .op("OnPrivacyPolicy", &AdsManager::OnPrivacyPolicy)
        .op("ShowRewardedAd", &AdsManager::ShowRewardedAd)
        .op("IsRewardedAd", &AdsManager::IsRewardedAd)
        .op("RequestAndLoadRewardedAd", &AdsManager::RequestAndLoadRewardedAd)
        .op("RequestAndLoadRewardedInterstitialAd", &AdsManager::RequestAndLoadRewardedInterstitialAd)
        .op("ShowRewardedInterstitialAd", &AdsManager::ShowRewardedInterstitialAd)
        .op("ShowRewardedAdmob", &AdsManager::ShowRewardedAdmob)
        .op("ShowAds", &AdsManager::ShowAds)
        .op("RequestAndLoadInterstitialAd", &AdsManager::RequestAndLoadInterstitialAd)
        .op("RequestBannerAd", &AdsManager::RequestBannerAd)
        .op("HideBanner", &AdsManager::HideBanner)
        .op("DestroyBannerAd", &AdsManager::DestroyBannerAd)
        .op("LoadOpenAppAd", &AdsManager::LoadOpenAppAd)
        .op("ShowAdIfAvailable", &AdsManager::ShowAdIfAvailable);
}

CANOPY_COMPONENT(AdsManager)

}  // namespace canopy
