#pragma once
// Simulated mobile ads SDK: start-up, request configuration, the three mediated networks' privacy
// calls, an ad-request builder and five formats (banner, interstitial, rewarded, rewarded
// interstitial, app-open), with test controls and a record of every load request.
//
// Threading: every callback (start-up completion, load results, full-screen events, rewards) runs on
// the SdkWorker's thread, never inside the caller's call, and is delivered when the driver pumps the
// worker past its due time. Calls into the SDK are allowed from any thread, callbacks included (an
// app-open ad may be shown from its own load callback). No SDK lock is held while a callback runs.
//
// Ad objects are handles: copies refer to the same ad, an empty handle ignores every call. A report
// in flight keeps its ad alive, so an ad dropped by the game still reports what it already started;
// destroy() silences it instead. A handler must not capture its own ad handle by value: the ad owns
// its handlers, so that would keep it alive for ever.
//
// Per frame the driver does:
//     worker.pump(now);
//     if (!ads.fullScreenShowing()) { ads.runMainThreadActions(); /* run the game frame */ }
// While a full-screen ad is on screen the game is in the background: time is pumped, frames are not run.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sdk/dispatcher.hpp"
#include "platform/sdk/worker.hpp"

namespace canopy::sdk {

// The ad formats and, in the same order, their words in request lines, test controls and scenario
// scripts. A new format is one enumerator and one word here; per-format settings take defaults.
enum class AdFormat { Banner, Interstitial, Rewarded, RewardedInterstitial, AppOpen };
inline constexpr std::string_view kAdFormatNames[] = {"banner", "interstitial", "rewarded",
                                                      "rewardedInterstitial", "appOpen"};
inline constexpr std::size_t kAdFormatCount = std::size(kAdFormatNames);

std::string_view formatName(AdFormat format);
std::optional<AdFormat> parseAdFormat(std::string_view word);

// What the next showings of a full-screen format do.
enum class ShowOutcome {
    Earned,  // watched to the end: the reward (rewarded formats), then closed
    Closed,  // closed before the reward: closed only
    Failed,  // failed to show
};
inline constexpr ShowOutcome kShowOutcomes[] = {ShowOutcome::Earned, ShowOutcome::Closed,
                                                ShowOutcome::Failed};
std::string_view outcomeName(ShowOutcome outcome);
std::optional<ShowOutcome> parseShowOutcome(std::string_view word);  // earned closed failed

// Events an ad reports to the game, as the test controls name them.
enum class AdEvent { Opened, Closed, Clicked, Impression, Paid };
inline constexpr AdEvent kAdEvents[] = {AdEvent::Opened, AdEvent::Closed, AdEvent::Clicked,
                                        AdEvent::Impression, AdEvent::Paid};
std::string_view adEventName(AdEvent event);  // opened closed clicked impression paid

enum class ChildDirectedTag { Unspecified, Child, NotChild };
std::string_view tagName(ChildDirectedTag tag);  // unspecified child notchild

struct RequestConfiguration {
    ChildDirectedTag tag = ChildDirectedTag::Unspecified;
    std::vector<std::string> testDeviceIds;
};

struct AdapterStatus {
    std::string name;
    bool ready = true;
    std::string description;
};
struct InitializationStatus {
    std::vector<AdapterStatus> adapters;
};

struct AdError {
    enum Code {
        InternalError = 0,
        InvalidRequest = 1,
        NetworkError = 2,
        NoFill = 3,
        NotReady = 4,
        AlreadyShowing = 5
    };
    int code = InternalError;
    std::string message;
};

// The SDK's reward record, handed with the earned reward (the game ignores it).
struct Reward {
    std::string type;
    double amount = 0;
};

// A paid impression: currency code and value in micros of that currency.
struct AdValue {
    std::string currencyCode;
    std::int64_t valueMicros = 0;
};

enum class ScreenOrientation {
    Unspecified = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    AutoRotation = 5
};

struct AdSize {
    int width = 320;  // density-independent pixels; kFullWidth for the full screen width
    int height = 50;  // kAutoHeight when the SDK chooses
    static constexpr int kFullWidth = -1;
    static constexpr int kAutoHeight = -2;
    static constexpr AdSize banner() { return {320, 50}; }
    static constexpr AdSize largeBanner() { return {320, 100}; }
    static constexpr AdSize mediumRectangle() { return {300, 250}; }
    static constexpr AdSize smartBanner() { return {kFullWidth, kAutoHeight}; }
    constexpr bool operator==(const AdSize&) const = default;
};

enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };

// An ad request: extras and keywords. Built once, usable for any number of loads.
class AdRequest {
  public:
    class Builder;

    const std::map<std::string, std::string>& extras() const { return extras_; }
    const std::vector<std::string>& keywords() const { return keywords_; }

  private:
    std::map<std::string, std::string> extras_;
    std::vector<std::string> keywords_;
};

class AdRequest::Builder {
  public:
    Builder& addExtra(std::string key, std::string value);
    Builder& addKeyword(std::string keyword);
    AdRequest build() const { return request_; }

  private:
    AdRequest request_;
};

namespace detail {
struct AdsCore;
struct AdState;
}  // namespace detail

class AdsSdk;

// The mediated networks' process-wide privacy settings. They are sent with the next load: a load that
// follows privacy calls (made since the previous load or since the request configuration was last
// set) is a standard request, and its request line shows every signal in force; any other load is a
// plain request and shows none.
class MediationNetwork1 {
  public:
    void setGdprRequired(bool required);
    void setGdprConsentString(std::string consent);

  private:
    friend class AdsSdk;
    explicit MediationNetwork1(detail::AdsCore* core) : core_(core) {}
    detail::AdsCore* core_;
};

class MediationNetwork2 {
  public:
    void setHasUserConsent(bool consent);
    void setDoNotSell(bool doNotSell);
    void setAgeRestrictedUser(bool restricted);

  private:
    friend class AdsSdk;
    explicit MediationNetwork2(detail::AdsCore* core) : core_(core) {}
    detail::AdsCore* core_;
};

class MediationNetwork3 {
  public:
    // Keys the request lines show: "gdpr.consent" and "privacy.consent"; others are kept but not shown.
    void setMetaData(std::string key, bool value);

  private:
    friend class AdsSdk;
    explicit MediationNetwork3(detail::AdsCore* core) : core_(core) {}
    detail::AdsCore* core_;
};

// Common part of every ad handle.
class AdHandle {
  public:
    explicit operator bool() const { return state_ != nullptr; }
    std::string unitId() const;
    bool operator==(const AdHandle& o) const { return state_ == o.state_; }

  protected:
    AdHandle() = default;
    // Becomes the latest ad of its format (see AdsSdk::report).
    AdHandle(std::shared_ptr<detail::AdsCore> core, std::shared_ptr<detail::AdState> state);
    template <class Fn>
    void setHandler(Fn detail::AdState::*slot, Fn fn);

    std::shared_ptr<detail::AdsCore> core_;
    std::shared_ptr<detail::AdState> state_;
};

// Events of a full-screen ad (interstitial, rewarded, rewarded interstitial, app-open). A show
// reports opened, impression and paid at once, then, after the on-screen time, the reward (when
// earned, rewarded formats only) and closed; or failed-to-show at once.
class FullScreenAd : public AdHandle {
  public:
    void onOpened(std::function<void()> fn);
    void onImpression(std::function<void()> fn);
    void onPaid(std::function<void(const AdValue&)> fn);
    void onClosed(std::function<void()> fn);
    void onFailedToShow(std::function<void(const AdError&)> fn);
    void onClicked(std::function<void()> fn);
    void destroy();

  protected:
    using AdHandle::AdHandle;
};

class BannerView : public AdHandle {
  public:
    BannerView() = default;
    BannerView(AdsSdk& sdk, std::string unitId, AdSize size, AdPosition position);

    void onLoaded(std::function<void()> fn);
    void onFailedToLoad(std::function<void(const AdError&)> fn);
    void onOpened(std::function<void()> fn);  // the player tapped it: full-screen content opened
    void onClosed(std::function<void()> fn);  // the player came back from that content
    void onClicked(std::function<void()> fn);

    // A loaded banner appears by itself at its position unless hidden.
    void load(const AdRequest& request);
    void show();
    void hide();
    void destroy();

    bool isLoaded() const;
    bool isVisible() const;
    bool isDestroyed() const;
    AdSize size() const;
    AdPosition position() const;

    // Test hook: the player taps the banner (opened at once, closed after the on-screen time).
    void simulateClick();
};

class InterstitialAd : public FullScreenAd {
  public:
    InterstitialAd() = default;
    InterstitialAd(AdsSdk& sdk, std::string unitId);

    void onLoaded(std::function<void()> fn);
    void onFailedToLoad(std::function<void(const AdError&)> fn);

    // Loads again replace the content; the latest result decides whether it can show.
    void load(const AdRequest& request);
    bool canShow() const;
    void show();
};

class RewardedAd : public FullScreenAd {
  public:
    RewardedAd() = default;
    RewardedAd(AdsSdk& sdk, std::string unitId);

    void onLoaded(std::function<void()> fn);
    void onFailedToLoad(std::function<void(const AdError&)> fn);
    void onEarnedReward(std::function<void(const Reward&)> fn);

    void load(const AdRequest& request);
    // Two separate answers: loaded (content present and not shown yet) and, on top of that, showable
    // now (see AdsSdk::setShowable).
    bool isLoaded() const;
    bool canShow() const;
    void show();
};

class RewardedInterstitialAd : public FullScreenAd {
  public:
    using LoadCallback = std::function<void(RewardedInterstitialAd ad, std::optional<AdError> error)>;

    RewardedInterstitialAd() = default;
    // Class-wide load: the callback gets exactly one of a loaded ad and an error.
    static void load(AdsSdk& sdk, std::string unitId, const AdRequest& request, LoadCallback callback);
    // The reward callback is called at most once per showing, before closed.
    void show(std::function<void(const Reward&)> onReward);

  private:
    using FullScreenAd::FullScreenAd;
};

class AppOpenAd : public FullScreenAd {
  public:
    using LoadCallback = std::function<void(AppOpenAd ad, std::optional<AdError> error)>;

    AppOpenAd() = default;
    static void load(AdsSdk& sdk, std::string unitId, ScreenOrientation orientation, const AdRequest& request,
                     LoadCallback callback);
    ScreenOrientation orientation() const;
    void show();

  private:
    using FullScreenAd::FullScreenAd;
};

class AdsSdk {
  public:
    // The worker must outlive the SDK. Ad handles may outlive it; they then ignore every call.
    explicit AdsSdk(SdkWorker& worker);
    ~AdsSdk();
    AdsSdk(const AdsSdk&) = delete;
    AdsSdk& operator=(const AdsSdk&) = delete;

    // --- what the game calls ---
    void initialize(std::function<void(const InitializationStatus&)> onComplete);
    void setRequestConfiguration(RequestConfiguration config);
    std::optional<RequestConfiguration> requestConfiguration() const;
    void setAppPauseWhileInBackground(bool pause);
    bool appPauseWhileInBackground() const;
    MediationNetwork1& network1() { return net1_; }
    MediationNetwork2& network2() { return net2_; }
    MediationNetwork3& network3() { return net3_; }

    // Main-thread executor: queue an action (any thread) that runMainThreadActions() runs on the
    // main thread at the next frame.
    void executeOnMainThread(std::function<void()> action);
    std::size_t runMainThreadActions();

    // --- test controls (scenario commands and command-line options) ---
    void setFill(AdFormat format, bool fill);  // default on
    void setFillAll(bool fill);
    void setLatency(double seconds);  // every format; default 0.5 s; applies to later loads
    void setOutcome(AdFormat format, ShowOutcome outcome);  // default earned; applies to later shows
    void setOutcomeAll(ShowOutcome outcome);
    void setOnScreenDuration(double seconds);  // default 1 s
    // A loaded ad of this format answers canShow() with false while showable is off (default on).
    void setShowable(AdFormat format, bool showable);
    void setRewardRecord(Reward reward);  // default {"Reward", 1}
    // The starts that follow complete with every mediation adapter not ready (default: they succeed).
    void setStartFails(bool fails);
    // The latest ad of this format that is still alive reports `event` at the next pump, as if the
    // network had sent it (`closed` of the ad on screen also ends its showing, without a reward).
    // False when there is no such ad.
    bool report(AdFormat format, AdEvent event);
    double latency() const;
    double onScreenDuration() const;

    // --- what scripts read ---
    // Every load requested, oldest first, each as one request line.
    std::vector<std::string> requests() const;  // the latest ones unless keepAllRequests is on
    void keepAllRequests(bool on);
    std::optional<std::string> lastRequest(AdFormat format) const;
    std::size_t requestCount(AdFormat format) const;
    // The full-screen format on screen now: from its show() until closed has been reported.
    std::optional<AdFormat> showing() const;
    // The player closes the full-screen ad on screen now: it is closed at once (reported at the
    // next pump) and a reward it had not paid yet is never paid. False when none is on screen.
    bool closeShowingNow();
    bool fullScreenShowing() const { return showing().has_value(); }
    bool initialized() const;  // the start-up completion has been reported

    SdkWorker& worker() { return worker_; }

  private:
    friend class AdHandle;
    friend class BannerView;
    friend class InterstitialAd;
    friend class RewardedAd;
    friend class RewardedInterstitialAd;
    friend class AppOpenAd;

    SdkWorker& worker_;
    std::shared_ptr<detail::AdsCore> core_;
    MediationNetwork1 net1_;
    MediationNetwork2 net2_;
    MediationNetwork3 net3_;
};

}  // namespace canopy::sdk
