#pragma once
// The advertising manager: the one component that talks to the mobile ads SDK, the analytics service
// and the push-messaging service. It lives in the splash scene, survives every scene load, and is
// reached through AdsManager::Instance() (check the result: every caller skips its advertising or
// analytics step when there is no manager).
//
// Implemented in four files:
//   ads_manager.cpp          creation, the age and consent step, request configuration, the standard
//                            ad request, the splash timer, scene changes, analytics, push messaging
//   ads_manager_rewarded.cpp rewarded ads and rewarded interstitials
//   ads_manager_display.cpp  interstitial and banner
//   ads_manager_app_open.cpp the app-open ad
//
// Threading. Everything here runs on the main thread except the SDK's reports. Handlers that the SDK
// calls on its own thread touch only class-wide state that is safe from any thread (the pending
// reward, guarded by its lock; the atomic banner and app-open flags) and the MainThreadHandleWork
// hops; their log lines and every load result reach the main thread through the ads SDK's
// main-thread executor before anything of the manager is touched.
//
// Consent signals. "isConsentYes" is the consent state: 1 accepted, 0 refused or under 16, -1 (or
// absent) not asked. Standard requests carry the three mediated networks' signals and, unless the
// state is 1, the extra "npa" = "1"; plain requests (rewarded interstitial, app-open) carry no
// mediation call and no keyword but also "npa" = "1" unless the state is 1. The request
// configuration (child-directed tag and test devices) is applied when the SDK starts and, for a
// player whose consent is already decided, before the app-open load.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/engine.hpp"
#include "platform/sdk/ads_sdk.hpp"
#include "platform/sdk/push.hpp"

namespace canopy {

template <>
struct EnumNames<sdk::AdPosition> {
    static constexpr std::string_view names[] = {"top",        "bottom",      "topLeft", "topRight",
                                                 "bottomLeft", "bottomRight", "center"};
};
template <>
struct EnumNames<sdk::ScreenOrientation> {
    static constexpr std::string_view names[] = {"unspecified",   "portrait",       "portraitUpsideDown",
                                                 "landscapeLeft", "landscapeRight", "autoRotation"};
};

// Banner sizes of the mobile ads SDK, by name.
enum class BannerAdSize { SmartBanner, Banner, LargeBanner, MediumRectangle };
template <>
struct EnumNames<BannerAdSize> {
    static constexpr std::string_view names[] = {"smartBanner", "banner", "largeBanner", "mediumRectangle"};
};
sdk::AdSize toSdkSize(BannerAdSize size);

class AdsManager : public Component {
  public:
    // ---------------- settings ----------------
    std::string BannerID;
    std::string InterstitialID;
    std::string RewardedVideoID;
    sdk::AdPosition bannerPosition = sdk::AdPosition::Bottom;
    BannerAdSize bannerAdSize = BannerAdSize::SmartBanner;
    bool useRewardedInter = false;
    std::string RewardedInterID;
    bool UseAppOpenAd = false;
    std::string AppOpenAdID;
    sdk::ScreenOrientation AppOpenPlacement = sdk::ScreenOrientation::LandscapeLeft;
    bool UsePushNoticification = false;
    std::string PrivacyPolicyLink;
    Ref<Text> AgeValue;
    Ref<Slider> AgeSlider;
    ObjRef adsConsentPopup;
    ObjRef AgeConsent;
    std::string nextSceneName = "LoadNextScene";
    float timeToLoadNextScene = 3.0f;
    std::string AppId;          // held, read by nothing
    std::string moreGamesLink;  // held, read by nothing
    // The test device sent in every request configuration besides "SIMULATOR" (32 upper-case hex
    // digits).
    std::string testDeviceId;
    // The targeting keyword of every standard request.
    std::string targetingKeyword = "jungle-survival";

    // ---------------- state (main thread) ----------------
    sdk::BannerView bannerView;
    sdk::InterstitialAd interstitialAd;
    sdk::RewardedAd rewardedAd;
    sdk::RewardedInterstitialAd rewardedInterstitialAd;
    sdk::AppOpenAd AppOpenad;
    // The age and consent step has been decided (consent known at creation, or answered); the age
    // gate's buttons do nothing afterwards.
    bool consentDecided = false;
    // `CheckAge` has taken the slider's answer (the consent popup may still be open).
    bool ageDecided = false;
    static constexpr int kConsentAge = 16;  // the youngest age asked for personalised-ads consent

    // Atomic flags, written by SDK threads: a banner has loaded and is believed on screen; the
    // app-open ad is on screen.
    bool IsBannerAdShowing() const;
    bool isAppOpenAdShowing() const;
    // The app-open ad is held.
    bool IsApOpenAdAvailable() const { return static_cast<bool>(AppOpenad); }
    // Which ad objects are held (for scripts and tools).
    bool hasRewardedAd() const { return static_cast<bool>(rewardedAd); }
    bool hasRewardedInterstitialAd() const { return static_cast<bool>(rewardedInterstitialAd); }
    bool hasInterstitialAd() const { return static_cast<bool>(interstitialAd); }
    bool hasBannerView() const { return static_cast<bool>(bannerView); }

    // ---------------- class-wide ----------------
    static Ref<AdsManager> instance;  // cache behind Instance()
    // The live manager: the cached one while it lives, else the first AdsManager among the loaded
    // scenes (cached, possibly none). Main thread.
    static AdsManager* Instance();

    // The pending reward: set by every ShowRewardedAd, read by the SDK's reports. Any thread.
    struct PendingReward {
        std::string rewardType;
        int reward = 0;
    };
    static PendingReward pendingReward();
    static void setPendingReward(std::string rewardType, int reward);

    // Over the settings store, read and written on every access. Main thread.
    static int PlayerAge();  // "PlayerAge", default 13
    static void PlayerAge(int age);
    static int PlayerAcceptConcent();  // "isConsentYes", default -1
    static void PlayerAcceptConcent(int state);

    // Published test ad-unit ids (development builds only, for empty ids).
    static constexpr const char* kTestBannerId = "ca-app-pub-3940256099942544/6300978111";
    static constexpr const char* kTestInterstitialId = "ca-app-pub-3940256099942544/1033173712";
    static constexpr const char* kTestRewardedId = "ca-app-pub-3940256099942544/5224354917";
    static constexpr const char* kTestRewardedInterId = "ca-app-pub-3940256099942544/5354046379";
    static constexpr const char* kTestAppOpenId = "ca-app-pub-3940256099942544/3419835294";

    // ---------------- lifecycle ----------------
    void awake() override;  // creation steps
    void start() override;  // push-messaging registration
    void onDestroy() override;

    // ---------------- start-up, consent, analytics (ads_manager.cpp) ----------------
    void InitAdsManager();
    void InitAdmobAds();
    void SetRequestConfiguration();
    sdk::AdRequest CreateAdRequest();
    // A plain request: no extra but "npa" (unless consent is 1), no keyword, no mediation call.
    sdk::AdRequest CreatePlainAdRequest() const;
    // The SDK start's completion, on the main thread (the SDK's callback hops here through the ads
    // SDK's main-thread executor): the first loads of four formats and "Splash_Scene".
    void HandleInitCompleteAction(const sdk::InitializationStatus& status);
    void LoadNextScene(float delay);
    void DeleyedForNextScane();
    void ChangedActiveScene(int current, int next);
    void CheckAge();
    void OnAgeChange();
    void SetConsent(bool Value);
    void LogEvent(std::string Information);
    static void OnTokenReceived(const std::string& token);
    static void OnMessageReceived(const sdk::PushMessage& message);
    void OnPrivacyPolicy();

    // ---------------- rewarded (ads_manager_rewarded.cpp) ----------------
    bool ShowRewardedAd(std::string _rewardType, int _reward);
    bool IsRewardedAd();
    void RequestAndLoadRewardedAd();
    void RequestAndLoadRewardedInterstitialAd();
    void ShowRewardedInterstitialAd();
    void ShowRewardedAdmob();
    // Rewarded ad handlers (SDK thread).
    static void OnRewardedAdLoaded();
    static void OnRewardedLoadFailed(const sdk::AdError& error);
    static void OnRewardedAdOpening();
    static void OnRewardedAdFailedToShowEvent(const sdk::AdError& error);
    static void OnRewardedAdEarnedRewardEvent(const sdk::Reward& reward);
    static void OnRewardedAdClosed();
    // Rewarded interstitial load completion (main thread, after the executor hop) and handlers.
    void AdLoadCallback(sdk::RewardedInterstitialAd ad, std::optional<sdk::AdError> error);
    static void HandleAdFailedToPresent(const sdk::AdError& error);
    static void HandleAdDidPresent();
    // Main thread (after the executor hop): reload, and one frame later the failure hop with
    // UserClosedAd = true when this showing earned no reward.
    void HandleAdDidDismiss(unsigned long long showing);
    static void HandlePaidEvent(const sdk::AdValue& value);

    // ---------------- interstitial and banner (ads_manager_display.cpp) ----------------
    void ShowAds();
    void RequestAndLoadInterstitialAd();
    void RequestBannerAd();
    void HideBanner();
    void DestroyBannerAd();
    static void OnInterstitialAdLoaded();
    static void OnInterstitialAdFailedToLoad(const sdk::AdError& error);
    static void OnInterstitialAdOpening();
    static void OnInterstitialAdClosed();
    // Banner handlers (SDK thread); they write the shared banner flag.
    struct Shared;
    static void OnBannerAdLoaded(Shared& shared);
    static void OnBannerAdFailedToLoad(Shared& shared, const sdk::AdError& error);
    static void OnBannerAdOpening();
    static void OnBannerAdClosed(Shared& shared);

    // ---------------- app-open (ads_manager_app_open.cpp) ----------------
    void LoadOpenAppAd();
    void ShowAdIfAvailable();
    void HandleAdDidDismissFullScreenContent();
    void HandleAdFailedToPresentFullScreenContent(const sdk::AdError& error);
    static void HandleAdDidPresentFullScreenContent(Shared& shared);  // SDK thread
    static void HandleAdDidRecordImpression();
    static void HandlePaidEventAppOpen(const sdk::AdValue& value);

    static void reflect(TypeBuilder<AdsManager>& t);

    // State shared with the SDK threads; handlers hold it, not the component.
    struct Shared {
        std::atomic<bool> bannerShowing{false};
        std::atomic<bool> appOpenShowing{false};
        // Rewarded interstitial showings: the one on screen and the last one that earned its reward.
        std::atomic<unsigned long long> interShowing{0};
        std::atomic<unsigned long long> interEarned{0};
    };

  private:
    // The ads SDK of the running game, or nullptr (then every advertising call is skipped).
    static sdk::AdsSdk* sdk();
    // The unit id of a format: `id`, or in a development build the test id where `id` is exactly
    // empty (or blank, for the formats that test for blank ids).
    static bool devBuild();
    // Writes a debug or error line now (main thread) / at the next frame (any thread).
    static void debugLine(const std::string& line);
    static void errorLine(const std::string& line);
    static void postDebug(std::string line);
    static void postError(std::string line);
    // Runs `fn` on the main thread with the live manager (dropped when there is none by then).
    void onMain(std::function<void(AdsManager&)> fn);
    static void onMainStatic(Ref<AdsManager> self, std::function<void(AdsManager&)> fn);
    Sequence dismissWithoutReward(unsigned long long showing);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::function<void(const sdk::Reward&)> interReward_;  // the one shared earned-reward callback
    bool sdkStarted_ = false;
    bool created_ = false;  // the creation steps have run (slider changes before are not the player's)
    unsigned long long pushToken_ = 0, pushMessage_ = 0;  // push subscriptions

    static std::mutex pendingLock_;
    static std::string rewardType_;  // the pending reward's type, guarded by pendingLock_
    static int reward_;              // its amount, guarded by pendingLock_
};

}  // namespace canopy
