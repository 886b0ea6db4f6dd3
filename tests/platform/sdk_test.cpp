/*
 * Tests the ads, push, review, analytics, package and address-opening services against time that
 * the tests drive themselves. Ads, push and review calls queue their reports on an SdkWorker;
 * pump(time) runs those that are due on the worker's own thread and returns once they have run.
 * Clock turns frame counts into pump times, and Trace collects what callbacks report for the test
 * to compare after a pump. Work meant for the main thread waits until the test drains it.
 * Callbacks capture locals by reference, so those locals must outlive every pump that can still
 * run them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdk/ads_sdk.hpp"
#include "platform/sdk/analytics.hpp"
#include "platform/sdk/dispatcher.hpp"
#include "platform/sdk/platform_bridge.hpp"
#include "platform/sdk/push.hpp"
#include "platform/sdk/review.hpp"
#include "platform/sdk/url_opener.hpp"
#include "platform/sdk/worker.hpp"

namespace canopy::sdk {
namespace {

constexpr double kFrame = 1.0 / 60.0;

// What SDK callbacks report, recorded from whichever thread they run on.
struct Trace {
    // Guards both vectors: callbacks add from the worker thread while the test reads from its own.
    std::mutex m;
    std::vector<std::string> events;
    // Parallel to events: add() pushes one entry to each, so index i here is the thread that
    // reported event i.
    std::vector<std::thread::id> threads;

    void add(std::string e) {
        std::lock_guard lock(m);
        events.push_back(std::move(e));
        threads.push_back(std::this_thread::get_id());
    }
    // Hands over the events and empties both lists, so each check sees only what came since the
    // previous one. It clears the thread ids too; read threadIds() first if they are needed.
    std::vector<std::string> take() {
        std::lock_guard lock(m);
        threads.clear();
        return std::exchange(events, {});
    }
    // Returns a copy made under the lock and clears nothing; it covers the events added since the
    // last take().
    std::vector<std::thread::id> threadIds() {
        std::lock_guard lock(m);
        return threads;
    }
};

// Drives frames the way the headless driver does: pump at frame * 1/60.
struct Clock {
    SdkWorker& worker;
    // Raised before the pump it belongs to, so a callback that reads it sees the frame that
    // delivered it.
    int frame = 0;
    void frames(int n) {
        // The time is computed as frame * 1/60 instead of being summed up, so rounding does not
        // build up over many frames: frame 30 is pumped at 0.5 s.
        for (int i = 0; i < n; ++i) worker.pump(++frame * kFrame);
    }
    // Time of the last frame driven through this clock. Direct worker.pump() calls do not move it,
    // so it can lag behind the worker's own time.
    double now() const { return frame * kFrame; }
};

// Sets the privacy signals on all three networks and then builds the request. Used as the argument
// of load(), it is evaluated before load() starts, so that load carries the signals. Only a
// consent of 1 counts as yes; any other value is a refusal and adds npa=1.
AdRequest standardRequest(AdsSdk& sdk, int consent) {
    const bool yes = consent == 1;
    sdk.network1().setGdprRequired(yes);
    sdk.network2().setHasUserConsent(yes);
    sdk.network2().setDoNotSell(true);
    sdk.network3().setMetaData("gdpr.consent", yes);
    sdk.network3().setMetaData("privacy.consent", yes);
    AdRequest::Builder b;
    sdk.network1().setGdprConsentString(yes ? "1" : "0");
    if (!yes) b.addExtra("npa", "1");
    return b.addKeyword("jungle-survival").build();
}

// Takes the common base, so it serves every full-screen format. The callbacks keep a reference to
// the trace, which has to outlive any report the ad may still make.
void watchFullScreen(FullScreenAd& ad, Trace& t) {
    ad.onOpened([&t] { t.add("opened"); });
    ad.onClosed([&t] { t.add("closed"); });
    ad.onFailedToShow([&t](const AdError&) { t.add("failedToShow"); });
}

// ---------------------------------------------------------------------------------------------
// Request lines

TEST(AdsSdkRequestLines, MatchTheContractForEachCombination) {
    struct Case {
        const char* name;
        // A std::function and not a function pointer, because some cases capture the device list.
        // Each one does its own set-up and exactly one load.
        std::function<void(AdsSdk&)> load;
        const char* line;
    };
    const std::vector<std::string> devices{"SIMULATOR", "0123456789ABCDEF0123456789ABCDEF"};
    const std::vector<Case> cases{
        {"plain request before any configuration",
         [](AdsSdk& s) { AppOpenAd::load(s, "app-1", ScreenOrientation::LandscapeLeft, AdRequest{}, {}); },
         "appOpen app-1"},
        {"standard request, consent refused, no configuration",
         [](AdsSdk& s) { InterstitialAd(s, "int-1").load(standardRequest(s, 0)); },
         "interstitial int-1 npa=1 keyword=jungle-survival net1.gdprRequired=false net1.consentString=0 "
         "net2.hasUserConsent=false net2.doNotSell=true net3.gdpr.consent=false net3.privacy.consent=false"},
        {"standard request, consent given, child configuration",
         [&](AdsSdk& s) {
             // Set outside standardRequest(), so net2.ageRestricted appears in this line but not
             // in the one of the case before.
             s.network2().setAgeRestrictedUser(true);
             s.setRequestConfiguration({ChildDirectedTag::Child, devices});
             RewardedAd(s, "rew-1").load(standardRequest(s, 1));
         },
         "rewarded rew-1 keyword=jungle-survival tag=child "
         "testDevices=SIMULATOR,0123456789ABCDEF0123456789ABCDEF "
         "net1.gdprRequired=true net1.consentString=1 net2.hasUserConsent=true net2.doNotSell=true "
         "net2.ageRestricted=true net3.gdpr.consent=true net3.privacy.consent=true"},
        {"plain request after the configuration carries the tag but no signals",
         [&](AdsSdk& s) {
             // This signal is set as well, yet the plain request must show none: only the tag and
             // the test devices come along.
             s.network2().setAgeRestrictedUser(false);
             s.setRequestConfiguration({ChildDirectedTag::NotChild, devices});
             RewardedInterstitialAd::load(s, "ri-1", AdRequest::Builder().addExtra("npa", "1").build(), {});
         },
         "rewardedInterstitial ri-1 npa=1 tag=notchild "
         "testDevices=SIMULATOR,0123456789ABCDEF0123456789ABCDEF"},
        {"unspecified tag without test devices",
         [](AdsSdk& s) {
             // Once a configuration is set the tag is written even when unspecified, whereas the
             // first case, without a configuration, has no tag at all. An empty device list is
             // left out of the line.
             s.setRequestConfiguration({ChildDirectedTag::Unspecified, {}});
             BannerView(s, "ban-1", AdSize::smartBanner(), AdPosition::Bottom).load(AdRequest{});
         },
         "banner ban-1 tag=unspecified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new worker and SDK per case, so no signal or configuration carries over. The SDK
        // refers to the worker and so must be declared after it, to be destroyed first.
        SdkWorker worker;
        AdsSdk sdk(worker);
        c.load(sdk);
        // No pump has run: the line is recorded when the load is requested, not when it reports.
        ASSERT_EQ(sdk.requests().size(), 1u);
        EXPECT_EQ(sdk.requests()[0], c.line);
    }
}

TEST(AdsSdkRequestLines, SignalsGoOnlyOnTheLoadThatFollowsThePrivacyCalls) {
    SdkWorker worker;
    AdsSdk sdk(worker);
    sdk.network2().setAgeRestrictedUser(true);
    sdk.setRequestConfiguration({ChildDirectedTag::Child, {"SIMULATOR"}});
    RewardedAd rewarded(sdk, "rew");
    rewarded.load(standardRequest(sdk, 0));
    RewardedInterstitialAd::load(sdk, "ri", AdRequest{}, {});  // plain, right after a standard one
    sdk.setLatency(0.25);
    InterstitialAd inter(sdk, "int");
    inter.load(standardRequest(sdk, 1));  // consent changed since: new values

    const auto lines = sdk.requests();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("net2.ageRestricted=true"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("net1.consentString=0"), std::string::npos) << lines[0];
    // The tag and devices stay in force for later requests, while the signals set for the first
    // load are not repeated.
    EXPECT_EQ(lines[1], "rewardedInterstitial ri tag=child testDevices=SIMULATOR");
    EXPECT_NE(lines[2].find("net1.consentString=1 net2.hasUserConsent=true"), std::string::npos) << lines[2];
    // Consent was given this time, so the refusal marker of the first request must not return.
    EXPECT_EQ(lines[2].find("npa="), std::string::npos) << lines[2];

    EXPECT_EQ(sdk.requestCount(AdFormat::Rewarded), 1u);
    EXPECT_EQ(sdk.requestCount(AdFormat::Banner), 0u);
    EXPECT_EQ(sdk.lastRequest(AdFormat::Interstitial), lines[2]);
    // A format that was never requested gives no value, which keeps it distinct from a request
    // with an empty line.
    EXPECT_EQ(sdk.lastRequest(AdFormat::AppOpen), std::nullopt);
}

TEST(AdsSdkRequestLines, FormatWordsRoundTrip) {
    for (auto f : {AdFormat::Banner, AdFormat::Interstitial, AdFormat::Rewarded,
                   AdFormat::RewardedInterstitial, AdFormat::AppOpen})
        EXPECT_EQ(parseAdFormat(formatName(f)), f);
    EXPECT_EQ(formatName(AdFormat::RewardedInterstitial), "rewardedInterstitial");
    // "all" is not a format, and the outcome words are matched in lower case, so "Earned" is
    // refused below.
    EXPECT_EQ(parseAdFormat("all"), std::nullopt);
    EXPECT_EQ(parseShowOutcome("closed"), ShowOutcome::Closed);
    EXPECT_EQ(parseShowOutcome("Earned"), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Time, order and threads

TEST(AdsSdkTiming, LoadsReportAfterTheLatencyInDueOrderOffTheCallingThread) {
    SdkWorker worker;
    AdsSdk sdk(worker);
    Clock clock{worker};
    Trace t;
    const auto mainId = std::this_thread::get_id();

    // The latency is fixed when load() is called: the slow ad keeps its 1.0 s although the value
    // is lowered before the next loads.
    sdk.setLatency(1.0);
    RewardedAd slow(sdk, "slow");
    slow.onLoaded([&] { t.add("slow@" + std::to_string(clock.frame)); });
    slow.load(AdRequest{});
    sdk.setLatency(0.5);
    InterstitialAd a(sdk, "a"), b(sdk, "b");
    a.onLoaded([&] { t.add("a@" + std::to_string(clock.frame)); });
    b.onLoaded([&] { t.add("b@" + std::to_string(clock.frame)); });
    a.load(AdRequest{});
    b.load(AdRequest{});  // same due time as a: request order

    // Frame 29 is 29/60 = 0.483 s, just short of the 0.5 s latency; the single frame after it
    // reaches the mark exactly.
    clock.frames(29);
    EXPECT_TRUE(t.take().empty()) << "0.5 s has not passed at frame 29";
    EXPECT_FALSE(a.canShow());
    clock.frames(1);
    // The pump that reaches frame 30 returns only after both reports ran.
    EXPECT_EQ(t.take(), (std::vector<std::string>{"a@30", "b@30"}));
    EXPECT_TRUE(a.canShow());
    clock.frames(30);
    EXPECT_EQ(t.take(), (std::vector<std::string>{"slow@60"}));

    // One pump across all due times still delivers in due order.
    sdk.setLatency(2.0);
    // Requested at 1.0 s with a latency of 2, so due at 3.0; the ad loaded next has a latency of 1
    // and is due at 2.0. One pump to 6.0 covers both and must report the later request first. Both
    // labels say 60 because a direct pump leaves the clock's frame alone.
    slow.load(AdRequest{});
    sdk.setLatency(1.0);
    a.load(AdRequest{});
    worker.pump(clock.now() + 5);
    EXPECT_EQ(t.take(), (std::vector<std::string>{"a@60", "slow@60"}));

    // A plain bool written on the worker thread. Reading it afterwards works because pump()
    // returns only after the callback has finished.
    bool ranInline = false;
    sdk.initialize([&](const InitializationStatus& s) {
        t.add("init");
        ranInline = std::this_thread::get_id() == mainId;
        EXPECT_EQ(s.adapters.size(), 3u);
    });
    EXPECT_TRUE(t.take().empty()) << "start-up completion must not run inside initialize()";
    EXPECT_FALSE(sdk.initialized());
    // The clock has not moved, so this is 6.0 s again, the time of the previous pump; start-up
    // must complete without any time passing.
    worker.pump(clock.now() + 5);
    EXPECT_TRUE(sdk.initialized());
    EXPECT_FALSE(ranInline);

    b.load(AdRequest{});
    worker.pump(clock.now() + 10);
    // The last take() was before start-up completed, so the ids checked are those of the init
    // report and of b's load.
    for (auto id : t.threadIds()) {
        EXPECT_NE(id, mainId);
        EXPECT_EQ(id, worker.threadId());
    }
}

// Frame times are sums of 1/60: a 0.5 s load requested at any frame reports exactly 30 frames later.
TEST(AdsSdkTiming, HalfSecondLoadLandsThirtyFramesLaterFromAnyFrame) {
    // Starting frames at which the request is made; from frame 14, for example, the report is
    // expected at frame 44.
    for (int start : {0, 1, 14, 25, 29, 100}) {
        SCOPED_TRACE(start);
        SdkWorker worker;
        AdsSdk sdk(worker);
        Clock clock{worker};
        clock.frames(start);
        // -1 means not reported yet. The loop below gives up after 40 frames, so a missing report
        // ends in a failed comparison and not in an endless run.
        int reportedAt = -1;
        InterstitialAd ad(sdk, "int");
        ad.onLoaded([&] { reportedAt = clock.frame; });
        ad.load(AdRequest{});
        while (reportedAt < 0 && clock.frame < start + 40) clock.frames(1);
        EXPECT_EQ(reportedAt, start + 30);
    }
}

TEST(AdsSdkTiming, MainThreadExecutorRunsActionsOnTheDriverThreadAtTheNextFrame) {
    SdkWorker worker;
    AdsSdk sdk(worker);
    std::vector<std::thread::id> ranOn;
    // Atomic because the start-up callback raises it on the worker thread. The vector above needs
    // no lock: it is touched only by actions that run on the test's own thread.
    std::atomic<int> queued{0};
    sdk.initialize([&](const InitializationStatus&) {
        sdk.executeOnMainThread([&] {
            ranOn.push_back(std::this_thread::get_id());
            // Queued while running: next frame.
            sdk.executeOnMainThread([&] { ranOn.push_back(std::this_thread::get_id()); });
        });
        ++queued;
    });
    worker.pump(kFrame);
    EXPECT_EQ(queued, 1);
    // The pump ran the callback that queued the action, but not the action itself; that waits for
    // runMainThreadActions().
    EXPECT_TRUE(ranOn.empty());
    EXPECT_EQ(sdk.runMainThreadActions(), 1u);
    ASSERT_EQ(ranOn.size(), 1u);
    EXPECT_EQ(ranOn[0], std::this_thread::get_id());
    // The inner action was queued while the first was running. It was left out of that pass, which
    // returned 1, and is run by this one.
    EXPECT_EQ(sdk.runMainThreadActions(), 1u);
    EXPECT_EQ(ranOn.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Full-screen showings

TEST(AdsSdkShow, OutcomesOfARewardedShowing) {
    struct Case {
        ShowOutcome outcome;
        std::vector<std::string> events;
        // Whether show() takes the screen at all; a failed showing never does, so it is checked
        // along a different path.
        bool onScreen;
    };
    const std::vector<Case> cases{
        {ShowOutcome::Earned, {"opened", "reward:Reward:1", "closed"}, true},
        {ShowOutcome::Closed, {"opened", "closed"}, true},
        {ShowOutcome::Failed, {"failedToShow"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(outcomeName(c.outcome)));
        SdkWorker worker;
        AdsSdk sdk(worker);
        Clock clock{worker};
        Trace t;
        // Set before the ad is even created, and it applies to the format, not to a single ad.
        sdk.setOutcome(AdFormat::Rewarded, c.outcome);
        RewardedAd ad(sdk, "rew");
        watchFullScreen(ad, t);
        ad.onEarnedReward(
            [&](const Reward& r) { t.add("reward:" + r.type + ":" + std::to_string(int(r.amount))); });
        ad.load(AdRequest{});
        clock.frames(30);
        ASSERT_TRUE(ad.isLoaded());
        ASSERT_TRUE(ad.canShow());

        ad.show();
        // Used up inside show(), before any pump, so the same load cannot be shown twice.
        EXPECT_FALSE(ad.isLoaded()) << "an ad shows once";
        EXPECT_EQ(sdk.fullScreenShowing(), c.onScreen);
        clock.frames(1);
        if (c.onScreen) {
            EXPECT_EQ(t.take(), std::vector<std::string>{"opened"});
            EXPECT_EQ(sdk.showing(), AdFormat::Rewarded);
            // 1 + 58 = 59 frames since show(), one short of the 1 s on-screen time; the next frame
            // completes it and brings the remaining events.
            clock.frames(58);
            EXPECT_TRUE(t.take().empty()) << "still on screen before 1 s";
            clock.frames(1);
            auto rest = t.take();
            // The first event was already taken above, so it is put back to compare with the full
            // list of the case.
            rest.insert(rest.begin(), "opened");
            EXPECT_EQ(rest, c.events);
        } else {
            EXPECT_EQ(t.take(), c.events);
        }
        EXPECT_EQ(sdk.showing(), std::nullopt);
        EXPECT_FALSE(sdk.fullScreenShowing());
    }
}

// The player closes a rewarded ad half way: closed at the next pump, no reward then or later, and
// the next showing of the same ad object runs its full course again.
TEST(AdsSdkShow, ClosingARewardedAdEarlyForfeitsTheReward) {
    SdkWorker worker;
    AdsSdk sdk(worker);
    Clock clock{worker};
    Trace t;
    RewardedAd ad(sdk, "rew");
    watchFullScreen(ad, t);
    ad.onEarnedReward([&](const Reward&) { t.add("reward"); });
    EXPECT_FALSE(sdk.closeShowingNow()) << "nothing on screen";

    ad.load(AdRequest{});
    clock.frames(30);
    ad.show();
    // 30 of the 60 frames of the showing: the ad has opened, but its reward is not due yet.
    clock.frames(30);
    EXPECT_EQ(t.take(), std::vector<std::string>{"opened"});
    EXPECT_TRUE(sdk.closeShowingNow());
    // The screen is free as soon as the call returns, while the closed report still waits for the
    // next pump.
    EXPECT_EQ(sdk.showing(), std::nullopt);
    clock.frames(1);
    EXPECT_EQ(t.take(), std::vector<std::string>{"closed"});
    // Runs well past the point where the full showing would have ended, so a reward or second
    // close left in the queue would appear.
    clock.frames(120);
    EXPECT_TRUE(t.take().empty()) << "the scheduled reward and close of that showing stay silent";

    ad.load(AdRequest{});
    clock.frames(30);
    ad.show();
    // A full second on screen plus one spare frame. The reward has to come before the close.
    clock.frames(61);
    EXPECT_EQ(t.take(), (std::vector<std::string>{"opened", "reward", "closed"}));
}

// Events the network reports on its own reach the latest ad of the format at the next pump; a
// reported close of the ad on screen ends that showing, and its reward is never paid.
TEST(AdsSdkShow, ReportedEventsReachTheLatestAdOfTheFormat) {
    SdkWorker worker;
    AdsSdk sdk(worker);
    Clock clock{worker};
    Trace t;
    EXPECT_FALSE(sdk.report(AdFormat::Rewarded, AdEvent::Opened)) << "no rewarded ad yet";
    RewardedAd ad(sdk, "rew");
    watchFullScreen(ad, t);
    ad.onClicked([&] { t.add("clicked"); });
    ad.onEarnedReward([&](const Reward&) { t.add("reward"); });
    // The ad has not been loaded; being created is enough to receive reported events.
    EXPECT_TRUE(sdk.report(AdFormat::Rewarded, AdEvent::Clicked));
    EXPECT_TRUE(t.take().empty()) << "not inside the call";
    clock.frames(1);
    EXPECT_EQ(t.take(), std::vector<std::string>{"clicked"});

    ad.load(AdRequest{});
    clock.frames(30);
    ad.show();
    clock.frames(1);
    EXPECT_EQ(t.take(), std::vector<std::string>{"opened"});
    EXPECT_TRUE(sdk.report(AdFormat::Rewarded, AdEvent::Closed));
    EXPECT_EQ(sdk.showing(), std::nullopt);
    // Two seconds, longer than the showing would have lasted: exactly one closed and no reward may
    // arrive.
    clock.frames(120);
    EXPECT_EQ(t.take(), std::vector<std::string>{"closed"});

    // From here on this is the latest rewarded ad, so the report must go past the older one, which
    // is still alive and would log a plain "opened".
    RewardedAd newer(sdk, "rew2");
    newer.onOpened([&] { t.add("newer opened"); });
    EXPECT_TRUE(sdk.report(AdFormat::Rewarded, AdEvent::Opened));
    clock.frames(1);
    EXPECT_EQ(t.take(), std::vector<std::string>{"newer opened"});
}

TEST(AdsSdkControls, AFailingStartStillCompletesWithEveryAdapterNotReady) {
    SdkWorker worker;
    AdsSdk sdk(worker);
    Clock clock{worker};
    // Both rounds use the same SDK, so a second initialize() has to deliver a new status and not
    // repeat the failed one.
    for (bool fails : {true, false}) {
        sdk.setStartFails(fails);
        std::optional<InitializationStatus> status;
        sdk.initialize([&](const InitializationStatus& s) { status = s; });
        clock.frames(1);
        ASSERT_TRUE(status);
        // Start-up counts as done even when it failed; only the adapters' ready flags tell the two
        // apart.
        EXPECT_TRUE(sdk.initialized());
        ASSERT_EQ(status->adapters.size(), 3u);
        for (const auto& a : status->adapters) EXPECT_EQ(a.ready, !fails) << a.name;
    }
}

TEST(AdsSdkShow, RewardedInterstitialAndAppOpenLoadClassWideAndShowFromTheCallback) {
    SdkWorker worker;
    AdsSdk sdk(worker);
    Clock clock{worker};
    Trace t;

    // App-open: shown from inside its own load callback.
    AppOpenAd held;
    AppOpenAd::load(sdk, "app", ScreenOrientation::LandscapeLeft, AdRequest{},
                    [&](AppOpenAd ad, std::optional<AdError> error) {
                        ASSERT_TRUE(ad);
                        ASSERT_FALSE(error);
                        EXPECT_EQ(ad.orientation(), ScreenOrientation::LandscapeLeft);
                        // Keeps a handle beyond the callback, whose own copy ends with it. The
                        // closed report comes 60 frames later and must still reach the handlers
                        // registered here.
                        held = ad;
                        watchFullScreen(ad, t);
                        // Called on the worker thread in the middle of a pump, so the report it
                        // schedules has to be picked up by that same pump.
                        ad.show();
                    });
    clock.frames(30);
    EXPECT_EQ(t.take(), std::vector<std::string>{"opened"}) << "opened is due at once, within the same pump";
    EXPECT_EQ(sdk.showing(), AdFormat::AppOpen);
    clock.frames(60);
    EXPECT_EQ(t.take(), std::vector<std::string>{"closed"});

    // Rewarded interstitial: the reward callback of this showing, then dismissed.
    sdk.setFill(AdFormat::RewardedInterstitial, false);
    // Requested while fill is off and reported after it is on again; the decision belongs to the
    // request. Both loads have the same latency, so they report in request order.
    RewardedInterstitialAd::load(sdk, "ri", AdRequest{},
                                 [&](RewardedInterstitialAd ad, std::optional<AdError> e) {
                                     EXPECT_FALSE(ad);
                                     // Stops only this lambda when it fails, but that is enough to
                                     // keep the next line from reading an empty optional.
                                     ASSERT_TRUE(e);
                                     EXPECT_EQ(e->code, AdError::NoFill);
                                     t.add("noFill");
                                 });
    sdk.setFill(AdFormat::RewardedInterstitial, true);
    RewardedInterstitialAd ri;
    RewardedInterstitialAd::load(sdk, "ri", AdRequest{},
                                 [&](RewardedInterstitialAd ad, std::optional<AdError> e) {
                                     EXPECT_FALSE(e);
                                     ri = ad;
                                     watchFullScreen(ri, t);
                                     t.add("loaded");
                                 });
    clock.frames(30);
    EXPECT_EQ(t.take(), (std::vector<std::string>{"noFill", "loaded"}));
    // The reward callback is handed to show() and so belongs to this one showing. The second
    // show() below passes another, which must not run because that showing fails.
    ri.show([&](const Reward&) { t.add("reward"); });
    clock.frames(61);
    EXPECT_EQ(t.take(), (std::vector<std::string>{"opened", "reward", "closed"}));
    ri.show([&](const Reward&) { t.add("reward"); });
    clock.frames(1);
    EXPECT_EQ(t.take(), std::vector<std::string>{"failedToShow"}) << "a used ad cannot show again";
}

TEST(AdsSdkShow, InterstitialFillOffFailsTheLoadAndASecondShowFails) {
    SdkWorker worker;
    AdsSdk sdk(worker);
    Clock clock{worker};
    Trace t;
    InterstitialAd ad(sdk, "int");
    watchFullScreen(ad, t);
    ad.onLoaded([&] { t.add("loaded"); });
    ad.onFailedToLoad([&](const AdError& e) { t.add("failedToLoad:" + std::to_string(e.code)); });

    sdk.setFill(AdFormat::Interstitial, false);
    ad.load(AdRequest{});
    sdk.setFillAll(true);  // fill is decided when the load is requested
    clock.frames(30);
    EXPECT_EQ(t.take(), std::vector<std::string>{"failedToLoad:3"});
    EXPECT_FALSE(ad.canShow());

    // The ad is a temporary that is gone at the end of the statement. Its request line still
    // exists, ending in the blank that separates the format from the empty id.
    InterstitialAd(sdk, "").load(AdRequest{});  // blank unit id: fails, still recorded
    EXPECT_EQ(sdk.requests().back(), "interstitial ");

    ad.load(AdRequest{});
    clock.frames(30);
    EXPECT_EQ(t.take(), std::vector<std::string>{"loaded"});
    // Overrides the answer of canShow() for a loaded ad without using the ad up, as turning it on
    // again shows.
    sdk.setShowable(AdFormat::Interstitial, false);
    EXPECT_FALSE(ad.canShow());
    sdk.setShowable(AdFormat::Interstitial, true);
    EXPECT_TRUE(ad.canShow());
    ad.show();
    EXPECT_FALSE(ad.canShow());
    // Called while the first showing is still on screen. It fails on its own, between the opened
    // and closed of the first, and does not cut that one short.
    ad.show();  // not ready any more
    clock.frames(60);
    EXPECT_EQ(t.take(), (std::vector<std::string>{"opened", "failedToShow", "closed"}));
}

TEST(AdsSdkShow, DestroyedAdsStaySilentAndBannersShowThemselves) {
    SdkWorker worker;
    AdsSdk sdk(worker);
    Clock clock{worker};
    Trace t;
    BannerView banner(sdk, "ban", AdSize::smartBanner(), AdPosition::Bottom);
    banner.onLoaded([&] { t.add("loaded"); });
    banner.load(AdRequest{});
    clock.frames(30);
    EXPECT_EQ(t.take(), std::vector<std::string>{"loaded"});
    // Visible after loading without a call to show(), unlike the full-screen formats; hide() and
    // show() then only switch the visibility.
    EXPECT_TRUE(banner.isVisible());
    banner.hide();
    EXPECT_FALSE(banner.isVisible());
    banner.show();
    EXPECT_TRUE(banner.isVisible());

    banner.onOpened([&] { t.add("opened"); });
    banner.onClosed([&] { t.add("closed"); });
    banner.simulateClick();
    // The opened page closes by itself after the on-screen time of 1 s, which is 60 frames; one
    // more is added as a margin.
    clock.frames(61);
    EXPECT_EQ(t.take(), (std::vector<std::string>{"opened", "closed"}));
    EXPECT_FALSE(sdk.fullScreenShowing()) << "a banner's page is not a full-screen ad";

    // Destroyed while this load is still pending, so its report has to be dropped even though the
    // loaded handler is set.
    banner.load(AdRequest{});
    banner.destroy();
    clock.frames(30);
    EXPECT_TRUE(t.take().empty());
    EXPECT_FALSE(banner.isVisible());

    // A dropped (not destroyed) rewarded ad still reports what it started.
    {
        RewardedAd dropped(sdk, "rew");
        dropped.onLoaded([&] { t.add("dropped loaded"); });
        // The handle ends at the brace below, before the report is due. Losing it does not cancel
        // the load, which is the difference from destroy().
        dropped.load(AdRequest{});
    }
    clock.frames(30);
    EXPECT_EQ(t.take(), std::vector<std::string>{"dropped loaded"});
}

TEST(AdsSdkShow, SdkGoingAwayCancelsPendingReportsAndLeavesHandlesInert) {
    SdkWorker worker;
    Trace t;
    // Declared outside the block so that it outlives the SDK. It is an empty handle until it is
    // assigned below.
    RewardedAd survivor;
    {
        AdsSdk sdk(worker);
        survivor = RewardedAd(sdk, "rew");
        survivor.onLoaded([&] { t.add("loaded"); });
        survivor.load(AdRequest{});
        sdk.initialize([&](const InitializationStatus&) { t.add("init"); });
    }
    // Far beyond the load latency, so both the load and the start-up report would have run if the
    // SDK had not withdrawn them when it was destroyed.
    worker.pump(10);
    EXPECT_TRUE(t.take().empty());
    // Calls on a handle whose SDK is gone must do nothing: no crash, and nothing new left waiting
    // on the worker, which is still alive.
    survivor.load(AdRequest{});
    survivor.show();
    EXPECT_FALSE(survivor.isLoaded());
    EXPECT_EQ(worker.pending(), 0u);
}

TEST(AdsSdkControls, BadDurationsAreRefusedWithAClearMessage) {
    SdkWorker worker;
    AdsSdk sdk(worker);
    EXPECT_THROW(sdk.setLatency(-1), std::invalid_argument);
    // NaN needs a check of its own, because a comparison such as "less than zero" is false for it.
    EXPECT_THROW(sdk.setOnScreenDuration(std::nan("")), std::invalid_argument);
    try {
        sdk.setLatency(-0.5);
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("latency"), std::string::npos);
    }
    // Refused values leave the old ones in place: 0.5 s and 1 s, the defaults behind the 30-frame
    // loads and 60-frame showings in the other tests.
    EXPECT_DOUBLE_EQ(sdk.latency(), 0.5);
    EXPECT_DOUBLE_EQ(sdk.onScreenDuration(), 1.0);
}

// Several threads use the SDK at once while the driver pumps; run under ThreadSanitizer too.
TEST(AdsSdkThreads, ConcurrentLoadsShowsAndPumpsAreRaceFree) {
    SdkWorker worker;
    AdsSdk sdk(worker);
    // Three frames each, so loads and showings can complete while the threads are still calling.
    sdk.setLatency(0.05);
    sdk.setOnScreenDuration(0.05);
    // Declared before the threads and raised from the worker thread, so they outlive each thread's
    // own ad, whose reports may arrive after the thread has ended.
    std::atomic<int> loaded{0}, closed{0}, rewards{0}, finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            RewardedAd ad(sdk, "rew" + std::to_string(i));
            ad.onLoaded([&] { ++loaded; });
            ad.onEarnedReward([&](const Reward&) { ++rewards; });
            ad.onClosed([&] { ++closed; });
            for (int n = 0; n < 50; ++n) {
                // The networks' signals are shared by all threads, so which request carries which
                // values depends on timing. That is why only counts are checked.
                ad.load(standardRequest(sdk, n % 2));
                // Another thread may take the screen between the two calls, so a show() that fails
                // here is allowed and is not counted.
                if (ad.canShow()) ad.show();
                (void)sdk.requests();
                (void)sdk.showing();
                std::this_thread::yield();
            }
            ++finished;
        });
    }
    double now = 0;
    // Keeps pumping until every thread is done, so reports and calls really overlap.
    while (finished < 4) {
        now += kFrame;
        worker.pump(now);
        sdk.runMainThreadActions();
    }
    for (auto& th : threads) th.join();
    // Ten more seconds deliver whatever is still pending, so the counters are final before they
    // are compared.
    worker.pump(now + 10);
    // 4 threads with 50 loads each. How many loads reported in time for a show varies, so loaded
    // only has to be above zero.
    EXPECT_EQ(sdk.requestCount(AdFormat::Rewarded), 200u);
    EXPECT_GT(loaded.load(), 0);
    // No outcome is set, so each showing that opens earns its reward and closes; the two counts
    // have to match however many there were.
    EXPECT_EQ(rewards.load(), closed.load());
}

// ---------------------------------------------------------------------------------------------
// Worker and dispatcher

TEST(ServicesWorker, PumpRethrowsACallbackErrorAfterDeliveringTheRest) {
    SdkWorker worker;
    const auto owner = worker.newOwner();
    std::vector<int> ran;
    // Thrown on the worker thread and rethrown to the caller of pump(). It was scheduled first, so
    // the second callback shows that the rest still runs.
    worker.schedule(owner, 0, [] { throw std::runtime_error("boom"); });
    worker.schedule(owner, 0, [&] { ran.push_back(2); });
    EXPECT_THROW(worker.pump(0.1), std::runtime_error);
    EXPECT_EQ(ran, std::vector<int>{2});
    worker.schedule(owner, 0, [&] { ran.push_back(3); });
    worker.pump(0.05);  // earlier than the last pump: treated as the current time
    EXPECT_EQ(ran, (std::vector<int>{2, 3}));
    // The earlier time passed above did not turn the clock back.
    EXPECT_DOUBLE_EQ(worker.now(), 0.1);
}

TEST(ServicesDispatcher, RoutinesQueuedWhileDrainingRunNextFrame) {
    MainThreadDispatcher d;
    std::vector<int> ran;
    d.enqueue([&] {
        ran.push_back(1);
        // Queued during a drain, so it stays behind: that drain returns 2 and leaves this one as
        // the single pending routine.
        d.enqueue([&] { ran.push_back(3); });
        EXPECT_EQ(d.drain(), 0u) << "a nested drain does nothing";
    });
    d.enqueue([&] { ran.push_back(2); });
    EXPECT_EQ(d.drain(), 2u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(d.pending(), 1u);
    // The queue now holds routine 3, the one that throws, and routine 4. All of them must run
    // before the error reaches the caller, so 4 appears in the list as well.
    d.enqueue([] { throw std::runtime_error("routine failed"); });
    d.enqueue([&] { ran.push_back(4); });
    EXPECT_THROW(d.drain(), std::runtime_error);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST(ServicesDispatcher, EightThreadsEnqueueWhileTheMainThreadDrains) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 10000;
    MainThreadDispatcher d;
    // Touched only by routines, which all run on this thread.
    std::vector<int> next(kThreads, 0);
    // One counter per producer, because order is only promised within one thread, not between
    // threads.
    std::vector<int> outOfOrder(kThreads, 0);
    int total = 0;
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kThreads; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerThread; ++i) {
                // p and i are copied, since the loop has moved on by the time the routine runs;
                // the counters are shared by reference.
                d.enqueue([&, p, i] {
                    if (next[p] != i) ++outOfOrder[p];
                    // Set from i even after a mismatch, so one misplaced routine is counted where
                    // it happens and does not spoil all that follow.
                    next[p] = i + 1;
                    ++total;
                });
            }
            // Raised after the producer's last enqueue, so once the count reaches 8 everything is
            // in the queue.
            ++finished;
        });
    }
    while (finished < kThreads) d.drain();
    for (auto& t : producers) t.join();
    // The loop can end with routines still queued. The producers are joined, so nothing new can
    // arrive and one more drain empties the queue: 8 * 10000 routines in total.
    d.drain();
    EXPECT_EQ(total, kThreads * kPerThread);
    for (int p = 0; p < kThreads; ++p) {
        EXPECT_EQ(next[p], kPerThread) << "thread " << p;
        EXPECT_EQ(outOfOrder[p], 0) << "thread " << p;
    }
    EXPECT_EQ(d.pending(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Analytics, push, review, platform bridge, addresses

class ServicesAnalytics : public ::testing::Test {
  protected:
    // The test name is part of the path, so tests of one run do not share files. Leftovers of an
    // earlier run are removed because the log appends and old lines would be counted. The
    // directory itself is not created here.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("canopy_analytics_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(ServicesAnalytics, AppendsOneJsonLinePerEventAndKeepsNames) {
    // None of these directories exist yet, so the constructor has to create them for error() to
    // stay empty.
    const auto file = dir_ / "state" / "canopy" / "analytics.jsonl";
    double t = 0;
    {
        // The time source reads t by reference at each event, so changing t between two calls
        // changes the recorded time.
        Analytics a(file, [&] { return t; });
        EXPECT_EQ(a.error(), "");
        a.logEvent("Splash_Scene");
        t = 2.5;
        a.logEvent("level_1_started");
        a.logEvent("Splash_Scene");
        EXPECT_EQ(a.events(), (std::vector<std::string>{"Splash_Scene", "level_1_started", "Splash_Scene"}));
        EXPECT_EQ(a.count("Splash_Scene"), 2u);
        EXPECT_EQ(a.count("game_completed"), 0u);
    }
    {
        Analytics again(file);  // appends, never truncates
        again.logEvent("Plank\"1\"_Found");
    }
    std::ifstream in(file);
    std::vector<nlohmann::json> lines;
    // Each line is parsed on its own, which fails with an exception if an event were split over
    // lines or two shared one.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["event"], "Splash_Scene");
    EXPECT_EQ(lines[0]["t"], 0.0);
    EXPECT_EQ(lines[1]["t"], 2.5);
    // The quotes in the name have to be escaped in the file and come back unchanged.
    EXPECT_EQ(lines[3]["event"], "Plank\"1\"_Found");
}

// A follower reads only what is new, also after the record dropped its oldest events.
TEST_F(ServicesAnalytics, SinceGivesTheNewEventsAndMovesTheCountOn) {
    Analytics a;
    // The follower's position is kept by the caller; since() takes it by reference and moves it to
    // the current total.
    std::size_t seen = 0;
    EXPECT_TRUE(a.since(seen).empty());
    a.logEvent("a");
    a.logEvent("b");
    EXPECT_EQ(a.since(seen), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(seen, 2u);
    EXPECT_TRUE(a.since(seen).empty());
    // From here the record holds a limited number of events, while total() goes on counting those
    // that were dropped.
    a.keepAll(false);
    for (std::size_t i = 0; i < RecordRing<std::string>::kDefaultCapacity + 5; ++i)
        a.logEvent("e" + std::to_string(i));
    // The two events from before plus capacity + 5 new ones.
    EXPECT_EQ(a.total(), RecordRing<std::string>::kDefaultCapacity + 7);
    const auto fresh = a.since(seen);  // the first new ones were dropped: the kept ones come
    ASSERT_EQ(fresh.size(), RecordRing<std::string>::kDefaultCapacity);
    // Capacity + 5 events were added and only the last capacity of them fit, so e0 to e4 are gone
    // and e5 is the oldest left.
    EXPECT_EQ(fresh.front(), "e5");
    EXPECT_EQ(seen, a.total());
    a.logEvent("last");
    EXPECT_EQ(a.since(seen), (std::vector<std::string>{"last"}));
}

TEST_F(ServicesAnalytics, UnwritableFileIsReportedAndEventsAreStillKept) {
    std::filesystem::create_directories(dir_);
    // A path below an ordinary file cannot be created whatever the user's permissions, so the
    // failure does not depend on who runs the test.
    std::ofstream(dir_ / "blocker") << "a file, not a directory";
    Analytics a(dir_ / "blocker" / "analytics.jsonl");
    EXPECT_NE(a.error().find("blocker"), std::string::npos) << a.error();
    // The record in memory works without the file, so counting goes on.
    a.logEvent("Add_Miss_Rewarded");
    EXPECT_EQ(a.count("Add_Miss_Rewarded"), 1u);
}

PushMessage messageFrom(std::string sender) {
    PushMessage m;
    m.from = std::move(sender);
    return m;
}

TEST(ServicesPush, DependencyCheckTokenAndMessagesArriveOnTheWorkerAtThePump) {
    SdkWorker worker;
    PushMessaging push(worker);
    Trace t;
    // Set before the check; the token is still expected to arrive although the status is not an
    // available one.
    push.setDependencyStatus(DependencyStatus::UnavailableUpdateRequired);
    push.onTokenReceived([&](const std::string& token) { t.add("token:" + token); });
    const auto msgSub = push.onMessageReceived([&](const PushMessage& m) { t.add("from:" + m.from); });
    push.checkDependencies([&](DependencyStatus s) { t.add(std::string(dependencyStatusName(s))); });
    EXPECT_TRUE(t.take().empty());
    // No value until the worker has run the check, so callers can tell "not known yet" from a
    // status.
    EXPECT_EQ(push.result(), std::nullopt);

    worker.pump(kFrame);
    EXPECT_EQ(t.take(),
              (std::vector<std::string>{"token:canopy-sim-registration-token", "UnavailableUpdateRequired"}));
    EXPECT_EQ(push.result(), DependencyStatus::UnavailableUpdateRequired);

    push.injectToken("tok-2");
    push.injectMessage(messageFrom("sender-42"));
    worker.pump(2 * kFrame);
    EXPECT_EQ(t.take(), (std::vector<std::string>{"token:tok-2", "from:sender-42"}));
    for (auto id : t.threadIds()) EXPECT_EQ(id, worker.threadId());

    // Removes this one handler only; the token handler stays registered but has no part in
    // messages.
    push.unsubscribe(msgSub);
    push.injectMessage(messageFrom("nobody"));
    worker.pump(3 * kFrame);
    EXPECT_TRUE(t.take().empty());
}

TEST(ServicesReview, FailAtEachStep) {
    struct Case {
        const char* failAt;
        ReviewError request;
        ReviewError launch;
    };
    const std::vector<Case> cases{
        {"none", ReviewError::None, ReviewError::None},
        {"request", ReviewError::ServiceUnavailable, ReviewError::InvalidRequest},
        {"launch", ReviewError::None, ReviewError::InternalError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failAt);
        SdkWorker worker;
        ReviewService review(worker);
        // The optional is dereferenced without a check, so every word in the table must be one
        // that parseFailAt knows.
        review.failAt(*ReviewService::parseFailAt(c.failAt));
        std::atomic<int> completions{0};
        auto req = review.requestReviewFlow([&](const ReviewOperation&) { ++completions; });
        EXPECT_FALSE(req->done()) << "asynchronous: not done inside the call";
        worker.pump(kFrame);
        ASSERT_TRUE(req->done());
        EXPECT_EQ(req->error(), c.request);
        // The ticket is passed on even when the request failed; the launch then has to answer
        // InvalidRequest itself, as the second case expects.
        auto launch = review.launchReviewFlow(req->ticket(), [&](const ReviewOperation&) { ++completions; });
        EXPECT_FALSE(launch->done());
        worker.pump(2 * kFrame);
        ASSERT_TRUE(launch->done());
        EXPECT_EQ(launch->error(), c.launch);
        // One call per operation in each case: a failed step completes its callback just like a
        // successful one.
        EXPECT_EQ(completions, 2);
    }
    EXPECT_EQ(ReviewService::parseFailAt("sometimes"), std::nullopt);
}

TEST(ServicesPlatformBridge, ReportsOnlyTheListedPackages) {
    PlatformBridge bridge;
    EXPECT_FALSE(bridge.isPackageInstalled("com.example.social"));
    bridge.setInstalledPackages({"com.example.social", "org.example.mail"});
    EXPECT_TRUE(bridge.isPackageInstalled("com.example.social"));
    // A mere prefix of a listed name does not match; names are compared whole.
    EXPECT_FALSE(bridge.isPackageInstalled("com.example"));
    // Replaces the list and does not add to it, so an empty one removes every package.
    bridge.setInstalledPackages({});
    EXPECT_FALSE(bridge.isPackageInstalled("com.example.social"));
}

TEST(ServicesUrlOpener, ValidationTable) {
    struct Case {
        // A std::string, because one address contains a zero byte. It is built with an explicit
        // length of 22: 20 characters up to the slash, the zero and the x.
        std::string url;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"https://example.com/privacy", true},
        {"http://example.com", true},
        {"HTTPS://Example.com/a?b=c#d", true},
        {"https://user@example.com:8080/x", true},
        {"fb://page/1234567890", true},
        {"FB://page/1", true},
        {"", false},
        {"example.com", false},
        {"https:example.com", false},
        {"https://", false},
        {"https:///path", false},
        {"fb:", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"intent://scan/#Intent;end", false},
        {"-https://example.com", false},
        {"1http://example.com", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n", false},
        {std::string("https://example.com/\0x", 22), false},
        {"https://example.com/\x7f", false},
        {"https://example.com/\t", false},
        {"https://example.com/\"", false},
        {"https://example.com/caf\xc3\xa9", false},
        {"https://example.com/$(reboot)", true},  // harmless: no shell ever sees it
    };
    UrlOpener::Options options;
    // Given in upper case while the table uses both "fb" and "FB", so schemes have to match
    // regardless of case.
    options.extraSchemes = {"FB"};
    UrlOpener opener(options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(opener.open(c.url), c.accepted);
        // One opener serves the whole table, so an accepted address must also clear the error left
        // by a refused one.
        EXPECT_EQ(opener.error().empty(), c.accepted) << opener.error();
    }

    // Without extra schemes the same kind of address is refused, and the message names the scheme.
    UrlOpener webOnly;
    EXPECT_FALSE(webOnly.open("fb://page/1"));
    EXPECT_NE(webOnly.error().find("'fb'"), std::string::npos) << webOnly.error();
}

UrlOpener::Options realRun(std::string program) {
    UrlOpener::Options o;
    // With headless off, open() starts the given program, so these tests depend on what the
    // machine can run.
    o.headless = false;
    o.program = std::move(program);
    return o;
}

TEST(ServicesUrlOpener, RealRunSpawnsTheOpenerWithoutAShell) {
    UrlOpener ok(realRun("true"));
    // The program "true" ignores its arguments and succeeds. The address contains ; & and $, which
    // a shell would split or expand.
    EXPECT_TRUE(ok.open("https://example.com/?a=1;id&b=$HOME")) << ok.error();
    UrlOpener missing(realRun("canopy-no-such-opener"));
    // A program that cannot be started has to come back as a failed open() with its name in the
    // error.
    EXPECT_FALSE(missing.open("https://example.com/"));
    EXPECT_NE(missing.error().find("canopy-no-such-opener"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace canopy::sdk
