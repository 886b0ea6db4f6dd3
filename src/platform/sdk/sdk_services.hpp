#pragma once
// The simulated outside services of one game run, wired together: the SDK worker thread, the mobile
// ads SDK, analytics, push messaging, the in-app review service, the platform bridge and the address
// opener. The host creates one per run and makes it current; the game reaches it through
// SdkServices::current() (which reads as none in contexts without services, e.g. unit tests that do
// not create one: callers then skip the service).
//
// Per host step the driver calls pump(now), which also runs the ads SDK's main-thread executor while
// no full-screen ad is on screen; while holdsBackground() is true no game frame runs; before each
// game frame it calls beforeFrame().
//
// Threading: current() may be read from any thread. The services' own members say which of their
// calls are thread-safe; postLog() is safe from any thread.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sdk/ads_sdk.hpp"
#include "platform/sdk/analytics.hpp"
#include "platform/sdk/platform_bridge.hpp"
#include "platform/sdk/push.hpp"
#include "platform/sdk/review.hpp"
#include "platform/sdk/url_opener.hpp"
#include "platform/sdk/worker.hpp"

namespace canopy {

class SdkServices {
  public:
    struct Options {
        bool headless = true;                 // headless runs open no program for addresses
        std::filesystem::path analyticsFile;  // empty: events in memory only
        std::function<double()> clock;        // the game's unscaled time, for analytics lines
    };

    SdkServices() : SdkServices(Options{}) {}
    explicit SdkServices(Options options);
    // Stops the SDK thread; clears current() if it is this one.
    ~SdkServices();
    SdkServices(const SdkServices&) = delete;
    SdkServices& operator=(const SdkServices&) = delete;

    // Any thread. The services of the running game, or nullptr.
    static SdkServices* current();
    void makeCurrent();

    // Declaration order is construction order: the worker outlives every service on it.
    sdk::SdkWorker worker;
    sdk::AdsSdk ads{worker};
    sdk::Analytics analytics;
    sdk::PushMessaging push{worker};
    sdk::ReviewService review{worker};
    sdk::PlatformBridge bridge;
    sdk::UrlOpener opener;

    // Every ad request line and analytics event (the start), or only the latest (a normal game).
    void keepAllRecords(bool on) {
        ads.keepAllRequests(on);
        analytics.keepAll(on);
    }

    // --- driving ---
    // Delivers the reports due by `now`, then, unless a full-screen ad is on screen, runs the ads
    // SDK's main-thread executor: an action that shows an ad (the app-open ad's load result) holds
    // the game in the background before the next frame runs.
    void pump(double now) {
        worker.pump(now);
        if (!holdsBackground()) ads.runMainThreadActions();
    }
    bool holdsBackground() const { return ads.fullScreenShowing(); }
    // Main-thread actions queued since the pump (none in the host's order; kept for other drivers).
    void beforeFrame() { ads.runMainThreadActions(); }

    // Any thread: writes a line to the game's log on the main thread (through the ads SDK's
    // main-thread executor, so at the next game frame).
    void postLog(std::string line, bool isError = false);

    // Command-line settings of the simulated ad network: FORMAT=fill|nofill|earned|closed|failed
    // (FORMAT: banner interstitial rewarded rewardedInterstitial appOpen all) and latency=SECONDS.
    // Returns false with `error` naming the setting on a bad one; nothing is changed then.
    bool applyAdsOption(std::string_view setting, std::string& error);
    bool applyAdsOptions(const std::vector<std::string>& settings, std::string& error);
    // Checks settings without applying them (for the command line).
    static bool checkAdsOptions(const std::vector<std::string>& settings, std::string& error);

    // The command line's --ads settings for every run of this process: the host applies them to
    // the services of each new run (after the defaults: every format fills, 0.5 s loads, 1 s on
    // screen, watched to the end). Call before creating hosts.
    static void setLaunchAdsOptions(std::vector<std::string> settings);
    static std::vector<std::string> launchAdsOptions();
};

}  // namespace canopy
