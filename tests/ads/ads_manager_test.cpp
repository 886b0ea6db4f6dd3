// The ads manager's creation-time settings, the reward and failure dispatch, the main-thread hops
// and the popup service, driven without a host.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ads/sample_script.hpp"
#include "ads_world.hpp"
#include "services/constants.hpp"

using namespace canopy;
using canopy::adstest::AdsWorld;

namespace {

// Compared with the log as it stands, so its wording has to follow the ads manager's message
// exactly.
constexpr const char* kOpenAppDisabled =
    "Open App Ad are disabled, ask from lead if need to enable them or not";

// Turns an absent request into "none", so a table can state a request line or its absence in one
// string column.
std::string lastLine(AdsWorld& w, sdk::AdFormat f) { return w.services->ads.lastRequest(f).value_or("none"); }

}  // namespace

// ---------------- the app-open ad ----------------

TEST(AdsAppOpen, UnitIdFollowsTheBuildAndTheSwitch) {
    struct Case {
        bool dev;
        bool use;
        const char* id;
        const char* request;  // expected request line, or "none"
    };
    // A request needs the switch on and a usable id. A blank id stops the request in a release
    // build, while a development build puts a fallback unit in its place. An id that is filled in
    // goes out unchanged in both builds.
    const Case cases[] = {
        {false, false, "canopy/app-open", "none"},
        {false, true, "   ", "none"},
        {false, true, "", "none"},
        {false, true, "canopy/app-open", "appOpen canopy/app-open npa=1"},
        {true, true, "   ", "appOpen ca-app-pub-3940256099942544/3419835294 npa=1"},
        {true, true, "", "appOpen ca-app-pub-3940256099942544/3419835294 npa=1"},
        {true, false, "", "none"},
        {true, false, "canopy/app-open", "none"},
        {true, true, "canopy/app-open", "appOpen canopy/app-open npa=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dev ? "dev" : "release") + " use=" + (c.use ? "1" : "0") + " id='" + c.id +
                     "'");
        AdsWorld w(c.dev);
        // Switched on before the manager exists, yet the release rows expect no error line:
        // creating the manager sets the log output to match the build, as the AdsCreation tests
        // check.
        w.engine->services.log.enabled = true;
        AdsManager& m = w.manager([&](AdsManager& a) {
            a.UseAppOpenAd = c.use;
            a.AppOpenAdID = c.id;
        });
        // Read before the test runs any time of its own, so the request must already have been
        // made while the manager was set up.
        EXPECT_EQ(lastLine(w, sdk::AdFormat::AppOpen), c.request);
        const bool requested = std::string(c.request) != "none";
        // The error line is written in development builds only (release builds log nothing).
        EXPECT_EQ(w.logged(kOpenAppDisabled), !requested && c.dev);
        // Three more seconds show that the count is final: a late or repeated request would move
        // it away from 0 or 1.
        w.run(3);
        EXPECT_EQ(w.services->ads.requestCount(sdk::AdFormat::AppOpen), requested ? 1u : 0u);
        if (!requested) {
            EXPECT_FALSE(m.IsApOpenAdAvailable());
        }
    }
}

// Follows one ad through its life: on screen by 0.55 s, gone after a further frame and 1.1 s, then
// five idle seconds in which the request count must stay at 1. A reload on close would raise it to
// 2.
TEST(AdsAppOpen, ShownOnceThenReleasedAndNeverRequestedAgain) {
    AdsWorld w(true);
    AdsManager& m = w.manager([](AdsManager& a) {
        a.UseAppOpenAd = true;
        a.AppOpenAdID = "canopy/app-open";
    });
    w.run(0.55);
    // An assertion that stops the test, because the later checks for a closed ad would also pass
    // if none had ever been shown.
    ASSERT_EQ(w.services->ads.showing(), sdk::AdFormat::AppOpen);
    EXPECT_TRUE(m.IsApOpenAdAvailable());
    w.step();
    EXPECT_TRUE(m.isAppOpenAdShowing());
    m.ShowAdIfAvailable();  // already on screen: nothing
    w.run(1.1);
    EXPECT_FALSE(w.services->ads.showing());
    EXPECT_FALSE(m.IsApOpenAdAvailable());
    EXPECT_FALSE(m.isAppOpenAdShowing());
    w.run(5);
    EXPECT_EQ(w.services->ads.requestCount(sdk::AdFormat::AppOpen), 1u);
    EXPECT_TRUE(w.logged("Closed app open ad"));
    EXPECT_TRUE(w.logged("Received paid event. (currency: USD, value: 1000"));
}

TEST(AdsAppOpen, AFailedPresentationReleasesTheAd) {
    AdsWorld w(true);
    // Set before the manager is created, because creation already requests the ad and the outcome
    // has to be in place when it is shown.
    w.services->ads.setOutcome(sdk::AdFormat::AppOpen, sdk::ShowOutcome::Failed);
    AdsManager& m = w.manager([](AdsManager& a) { a.UseAppOpenAd = true; });
    w.run(1);
    EXPECT_FALSE(w.services->ads.showing());
    // A failed show must clear both the ad and the showing flag, or the manager would go on
    // treating a dead ad as ready or on screen.
    EXPECT_FALSE(m.IsApOpenAdAvailable());
    EXPECT_FALSE(m.isAppOpenAdShowing());
    EXPECT_TRUE(w.logged("Failed to present the ad (reason: The ad failed to show.)"));
}

// ---------------- creation ----------------

TEST(AdsCreation, SwitchesLogOutputSleepAndTimeScale) {
    for (bool dev : {false, true}) {
        AdsWorld w(dev);
        // The log switch starts as the opposite of the expected value and the time scale at 0, so
        // the checks below pass only if creation itself sets them.
        w.engine->services.log.enabled = !dev;
        w.engine->setTimeScale(0);
        w.manager([](AdsManager& a) { a.PrivacyPolicyLink.clear(); });
        EXPECT_EQ(w.engine->services.log.enabled, dev);
        EXPECT_EQ(w.engine->services.app.sleepTimeout, -1);
        EXPECT_EQ(w.engine->time().timeScale, 1.f);
        // In the development pass the log was off beforehand, so finding this line also shows that
        // output is switched on before the line is written.
        EXPECT_EQ(w.logged("-------------------------Ad Privacy policy from sheet"), dev);
    }
}

TEST(AdsCreation, PushRegistrationOnlyWhenSwitchedOn) {
    for (bool on : {false, true}) {
        AdsWorld w(true);
        w.manager([&](AdsManager& a) { a.UsePushNoticification = on; });
        w.run(0.1);
        EXPECT_EQ(w.services->push.result().has_value(), on);
        EXPECT_EQ(w.logged("Received Registration Token: "), on);
        // Injected in both passes: with the switch off the message must leave no trace in the log,
        // which shows that nobody is listening.
        w.services->push.injectMessage({"jungle-news", "m1", "t", "b", {}});
        w.run(0.1);
        EXPECT_EQ(w.logged("Received a new message from: jungle-news"), on);
    }
    // A fresh world, since the dependency status has to be set before the manager is created and
    // starts registering.
    AdsWorld w(true);
    w.services->push.setDependencyStatus(sdk::DependencyStatus::UnavailableMissing);
    w.manager([](AdsManager& a) { a.UsePushNoticification = true; });
    w.run(0.1);
    EXPECT_TRUE(w.logged("Could not resolve all push-messaging dependencies: UnavailableMissing"));
}

// The three lookups guard against a stale cache: a remembered null would fail the second and a
// remembered pointer the third. The last one comes straight after destroy, with no frame run in
// between.
TEST(AdsCreation, InstanceIsLookedUpAndReadsAsNoneOnceGone) {
    AdsWorld w;
    EXPECT_EQ(AdsManager::Instance(), nullptr);
    AdsManager& m = w.manager();
    EXPECT_EQ(AdsManager::Instance(), &m);
    w.engine->destroy(&m.gameObject());
    EXPECT_EQ(AdsManager::Instance(), nullptr);
}

// ---------------- reward and failure dispatch ----------------

TEST(RewardDispatch, RowsAndTheTimeScale) {
    struct Case {
        const char* type;
        const char* unlockKey;  // nullptr: absent
        const char* countedKey;
        int before, after;
    };
    // An unlockSkin reward adds 1 to the integer whose key is held in the string "unlockKey". The
    // amount passed in plays no part: 40 is given below and 2 still becomes 3. The other types
    // leave that counter alone.
    const Case cases[] = {
        {"unlockSkin", "skinCoins", "skinCoins", 2, 3},
        {"unlockSkin", nullptr, "", 0, 1},
        {"unlockSkin", "", "", 5, 6},
        {"UnlockSkin", "skinCoins", "skinCoins", 2, 2},  // exact case
        {"cash", "skinCoins", "skinCoins", 2, 2},
        {"", "skinCoins", "skinCoins", 2, 2},
        {"revive", "skinCoins", "skinCoins", 2, 2},  // no GameManager: skipped
        {"regen", "skinCoins", "skinCoins", 2, 2},
        {"taskMethod", "skinCoins", "skinCoins", 2, 2},
        {"callUnlockSkin", "skinCoins", "skinCoins", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("type '") + c.type + "'");
        AdsWorld w;
        if (c.unlockKey) w.store.setString("unlockKey", c.unlockKey);
        // A `before` of 0 leaves the key absent instead of storing a 0, which the key count below
        // relies on.
        if (c.before) w.store.setInt(c.countedKey, c.before);
        const auto keysBefore = w.store.keys().size();
        // Time is stopped first so that the last check proves the dispatch resumes it, even for a
        // type that matches nothing.
        w.engine->setTimeScale(0);
        Constants::RewardedAd(c.type, 40);
        EXPECT_EQ(w.store.getInt(c.countedKey, 0), c.after);
        // Guards against stray writes: the store may grow by one key only when the counter did not
        // exist and the reward created it.
        EXPECT_EQ(w.store.keys().size(), keysBefore + (c.before == 0 && c.after ? 1 : 0));
        EXPECT_EQ(w.engine->time().timeScale, 1.f);
    }
}

TEST(RewardDispatch, FailureAnswersCashWithAPopup) {
    struct Case {
        const char* type;
        bool userClosed;
        const char* text;  // nullptr: no popup
    };
    // Of these types only the exact "cash" is answered, and userClosed picks the text. "Cash"
    // differs in case and gets no popup.
    const Case cases[] = {
        {"cash", false, "Ads Not Avaiable Try Agiain Later"},
        {"cash", true, "Watch complete Ad To Get Reward"},
        {"revive", false, nullptr},
        {"Cash", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        AdsWorld w;
        GenericPopup& g = w.popups();
        // The game is paused at this point in every row, so the time scale check covers the types
        // without a popup too.
        w.engine->setTimeScale(0);
        Constants::RewardedAdFailedShow(c.type, 100, c.userClosed);
        EXPECT_EQ(g.popups[0].panel->activeSelf(), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(g.popups[0].heading->text, "Oops");
            EXPECT_EQ(g.popups[0].description->text, c.text);
        }
        EXPECT_EQ(w.engine->time().timeScale, 1.f);
    }
    // No popup service: skipped, the time scale still resumes.
    AdsWorld w;
    // The popup component was left out of this world on purpose, so the call has to get past the
    // missing service and still reach the line that resumes time.
    w.engine->setTimeScale(0);
    Constants::RewardedAdFailedShow("cash", 0, false);
    EXPECT_EQ(w.engine->time().timeScale, 1.f);
}

TEST(RewardDispatch, PaidAtTheNextFrameNeverInsideTheSdkReport) {
    AdsWorld w;
    w.dispatcher();
    w.store.setString("unlockKey", "k");
    AdsManager& m = w.manager([](AdsManager& a) { a.nextSceneName = "Splash"; });
    // Consent is stored after the manager was created, so InitAdmobAds is called by hand. The
    // fallback test further down stores it before creation and needs no such call.
    w.store.setInt("isConsentYes", 1);
    m.InitAdmobAds();
    w.run(0.6);
    // Stops the test on failure, because without an ad on screen the zero checked below would
    // prove nothing.
    ASSERT_TRUE(m.ShowRewardedAd("unlockSkin", 0));
    // Pump past the earned report without running a frame: nothing is paid yet.
    w.now += 1.0;
    w.services->pump(w.now);
    // The ad has left the screen while "k" still reads 0: the reward has been reported but its
    // payment is waiting for a frame.
    EXPECT_FALSE(w.services->ads.showing());
    EXPECT_EQ(w.store.getInt("k", 0), 0);
    w.services->beforeFrame();
    // One tick is enough to pay the waiting reward. "k" goes to 1 although the amount passed to
    // ShowRewardedAd was 0, since unlockSkin counts by one.
    w.engine->tick(1.0 / 60);
    EXPECT_EQ(w.store.getInt("k", 0), 1);
}

// ---------------- main-thread hops and the dispatcher ----------------

TEST(MainThreadHops, RunInOrderAtTheNextFrameUpdate) {
    AdsWorld w;
    w.dispatcher();
    std::vector<int> ran;
    // The first routine queues another while the queue is being drained, and that one must wait a
    // frame: the first step gives 1, 2 and the second adds 3. If the drain ran until the queue was
    // empty, a routine that queues itself again would never let the frame end.
    MainThreadDispatcher::Enqueue([&] {
        ran.push_back(1);
        MainThreadDispatcher::Enqueue([&] { ran.push_back(3); });  // queued while draining
    });
    MainThreadDispatcher::Enqueue([&] { ran.push_back(2); });
    // Enqueue must not run its routine on the spot, even when called from the main thread.
    EXPECT_TRUE(ran.empty());
    w.step();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    w.step();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    // They run whatever the time scale.
    w.engine->setTimeScale(0);
    // Matters because a reward is paid through such a hop and is what sets a stopped time scale
    // back to 1. A dispatcher that waited for game time would never get there.
    MainThreadDispatcher::Enqueue([&] { ran.push_back(4); });
    w.step();
    EXPECT_EQ(ran.back(), 4);
}

TEST(MainThreadHops, AFailingRoutineIsLoggedAndTheOthersRun) {
    AdsWorld w;
    w.dispatcher();
    int ran = 0;
    // The failing routine goes in first, so `ran` reaching 1 within the same frame shows that the
    // drain carried on past the exception.
    MainThreadDispatcher::Enqueue([] { throw std::runtime_error("boom"); });
    MainThreadDispatcher::Enqueue([&] { ++ran; });
    w.step();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(w.logged("main-thread dispatcher: a routine failed: boom"));
}

TEST(MainThreadHops, WithoutDispatcherOrHandleWorkTheHopIsLoggedAndDropped) {
    {
        // Each block has its own world, so the first one ends before the second begins and neither
        // sees the other's components. This one has no dispatcher at all.
        AdsWorld w;
        EXPECT_FALSE(MainThreadDispatcher::Exists());
        w.store.setString("unlockKey", "k");
        MainThreadHandleWork::GiveReward("unlockSkin", 0);
        w.step();
        EXPECT_TRUE(
            w.logged("MainThreadHandleWork: no main-thread dispatcher; the GiveReward hop is dropped"));
        // Dropped means lost, not postponed: a frame has passed and the reward was not counted.
        EXPECT_EQ(w.store.getInt("k", 0), 0);
    }
    {
        AdsWorld w;
        // Built by hand because w.dispatcher() alone is enough for GiveReward to work in the next
        // test. Here the dispatcher exists and the handle-work component does not, which leads to
        // the second message.
        GameObject& o = w.engine->createObject("Dispatcher");
        o.addComponent<MainThreadDispatcher>();
        MainThreadHandleWork::RewardedShowFailed("cash", 0, true);
        w.step();
        EXPECT_TRUE(w.logged("MainThreadHandleWork: no instance; the RewardedShowFailed hop is dropped"));
    }
}

TEST(MainThreadHops, EachRoutineKeepsItsOwnArguments) {
    AdsWorld w;
    w.dispatcher();
    GenericPopup& g = w.popups();
    w.store.setString("unlockKey", "k");
    // All three hops are queued before a single frame runs. By then lastHop holds just the newest
    // call, so each routine has to carry its own arguments for the popup in the middle to come out
    // right.
    MainThreadHandleWork::GiveReward("unlockSkin", 1);
    MainThreadHandleWork::RewardedShowFailed("cash", 2, true);
    MainThreadHandleWork::GiveReward("unlockSkin", 3);
    EXPECT_EQ(MainThreadHandleWork::lastHop().reward, 3);
    w.step();
    // Two unlockSkin hops add 1 each. Summing their amounts, 1 and 3, would have given 4.
    EXPECT_EQ(w.store.getInt("k", 0), 2);
    EXPECT_EQ(g.popups[0].description->text, "Watch complete Ad To Get Reward");
}

// ---------------- banner ----------------

TEST(AdsBanner, ARequestReplacesTheViewAndHideClearsIt) {
    AdsWorld w;
    AdsManager& m = w.manager();
    m.RequestBannerAd();
    // A copy refers to the same underlying view, so `first` can still report that the second
    // request destroyed it.
    sdk::BannerView first = m.bannerView;
    m.RequestBannerAd();
    EXPECT_TRUE(first.isDestroyed());
    EXPECT_FALSE(m.bannerView.isDestroyed());
    EXPECT_EQ(m.bannerView.size(), sdk::AdSize::smartBanner());
    EXPECT_EQ(m.bannerView.position(), sdk::AdPosition::Bottom);
    // Long enough for the simulated load to finish, after which the banner is showing without a
    // separate show call.
    w.run(0.6);
    EXPECT_TRUE(m.IsBannerAdShowing());
    EXPECT_TRUE(m.bannerView.isVisible());
    sdk::BannerView shown = m.bannerView;
    m.HideBanner();
    EXPECT_TRUE(shown.isDestroyed());
    EXPECT_FALSE(m.bannerView);
    // HideBanner leaves this flag set, so it does not tell whether a view exists. Test bannerView
    // for that.
    EXPECT_TRUE(m.IsBannerAdShowing());
    m.DestroyBannerAd();  // nothing left to destroy
    // Returning from the banner's page: believed gone, so the next qualifying change replaces it.
    m.RequestBannerAd();
    w.run(0.6);
    m.bannerView.simulateClick();
    w.run(1.1);
    EXPECT_FALSE(m.IsBannerAdShowing());
    const auto before = w.services->ads.requestCount(sdk::AdFormat::Banner);
    // The flag is false and a view exists before both calls, so the scene numbers decide: (0, 1)
    // requests nothing and (1, 2) requests one new banner.
    m.ChangedActiveScene(0, 1);
    EXPECT_EQ(w.services->ads.requestCount(sdk::AdFormat::Banner), before);
    m.ChangedActiveScene(1, 2);
    EXPECT_EQ(w.services->ads.requestCount(sdk::AdFormat::Banner), before + 1);
}

// ---------------- the test panel ----------------

TEST(SampleScriptPanel, WorksOnlyInDevelopmentBuildsAndWithAManager) {
    for (bool dev : {false, true}) {
        AdsWorld w(dev);
        GameObject& o = w.engine->createObject("Panel");
        SampleScript& s = o.addComponent<SampleScript>();
        // Pressed before a manager exists, when the handlers have nothing to work with. Returning
        // normally is all that is asked of them.
        s.OnRewarded();  // no manager: nothing
        s.OnInterstitial();
        AdsManager& m = w.manager();
        // Planted as a marker: a release panel must leave "revive" in place, while a development
        // panel replaces it with its own request.
        AdsManager::setPendingReward("revive", 5);
        s.OnRewarded();
        EXPECT_EQ(AdsManager::pendingReward().rewardType, dev ? "" : "revive");
        EXPECT_EQ(w.services->ads.requestCount(sdk::AdFormat::Rewarded), dev ? 1u : 0u);
        s.OnSceneSwitch("Nowhere");
        (void)m;
    }
}

// ---------------- the popup service ----------------

TEST(PopupService, ShowsTheFirstRecordOfTheNameOnly) {
    AdsWorld w;
    w.engine->services.log.enabled = true;
    // Two records share a name to show which one is opened, and the third is called "null" to show
    // that this name is refused even when a record carries it.
    GenericPopup& g = w.popups({"popup", "popup", "null"});
    for (auto& p : g.popups) EXPECT_FALSE(p.panel->activeSelf()) << "hidden at creation";
    EXPECT_FALSE(g.ShowPopup("missing", "h", "d", false));
    EXPECT_TRUE(w.logged("popup missing not available."));
    // The loop above read this record's panel, so the refusal comes from the name and not from a
    // missing panel.
    EXPECT_FALSE(g.ShowPopup("null", "h", "d", false));
    EXPECT_TRUE(w.logged("popup null not available."));
    // Names are compared with exact case, so "Popup" does not find "popup".
    EXPECT_FALSE(g.ShowPopup("Popup", "h", "d", false));
    EXPECT_TRUE(g.ShowPopup("popup", "Oops", "text", false));
    EXPECT_TRUE(g.popups[0].panel->activeSelf());
    EXPECT_FALSE(g.popups[1].panel->activeSelf());
    EXPECT_EQ(g.popups[0].heading->text, "Oops");
    EXPECT_EQ(g.popups[0].description->text, "text");
    // press reports success only for an active, interactable button, so this checks that the
    // player can use it as well as that it closes the panel.
    EXPECT_TRUE(g.popups[0].btn_ok->press());
    EXPECT_FALSE(g.popups[0].panel->activeSelf());
}

TEST(PopupService, AutoCloseAndDecorationsRunInGameTime) {
    AdsWorld w;
    GenericPopup& g = w.popups({"popup"}, 2);
    // A reference into the popups vector, valid as long as no record is added or removed during
    // the test.
    Popup& p = g.popups[0];
    ASSERT_TRUE(g.ShowPopup("popup", "h", "d", true));
    EXPECT_TRUE(p.additionalObjs[0]->activeSelf());
    EXPECT_TRUE(p.additionalObjs[1]->activeSelf());
    // The decorations and the panel close at different times. At 1.05 s of game time the
    // decorations are hidden and the panel is still up.
    w.run(1.05);
    EXPECT_FALSE(p.additionalObjs[0]->activeSelf());
    EXPECT_FALSE(p.additionalObjs[1]->activeSelf());
    EXPECT_TRUE(p.panel->activeSelf());
    w.engine->setTimeScale(0);
    w.run(5);
    EXPECT_TRUE(p.panel->activeSelf()) << "time stopped: the panel stays";
    w.engine->setTimeScale(1);
    // The 5 s at time scale 0 do not count, so game time reaches about 3.05 s here, and the panel
    // has closed somewhere after 1.05 s.
    w.run(2.0);
    EXPECT_FALSE(p.panel->activeSelf());
    // Without auto-close the panel stays.
    ASSERT_TRUE(g.ShowPopup("popup", "h", "d", false));
    // Longer than the 3.05 s within which the panel closed by itself above, so a forgotten
    // auto-close would show up.
    w.run(4);
    EXPECT_TRUE(p.panel->activeSelf());
}

TEST(PopupService, RecordsInSceneFilesNameTheirBadField) {
    Popup p;
    std::string err;
    // popupName is valid here, so the failure can come only from the unknown field, and the
    // message has to quote that field.
    ValueMap m{{"popupName", Value("popup")}, {"colour", Value("red")}};
    EXPECT_FALSE(Codec<Popup>::fromValue(Value(m), p, nullptr, err));
    EXPECT_NE(err.find("\"colour\""), std::string::npos) << err;
    // The reverse case: a known field holding a number where text is expected.
    ValueMap bad{{"popupName", Value(3)}};
    EXPECT_FALSE(Codec<Popup>::fromValue(Value(bad), p, nullptr, err));
    EXPECT_NE(err.find("popupName"), std::string::npos) << err;
    // A bare string is refused as well, because a record has to be a map of fields.
    EXPECT_FALSE(Codec<Popup>::fromValue(Value("popup"), p, nullptr, err));
    ValueMap ok{{"popupName", Value("popup")}};
    // The same record is read into again after three failures. popupName alone is enough, and the
    // panel that was not given stays empty.
    EXPECT_TRUE(Codec<Popup>::fromValue(Value(ok), p, nullptr, err)) << err;
    EXPECT_EQ(p.popupName, "popup");
    EXPECT_FALSE(p.panel);
}

// ---------------- command-line settings of the simulated network ----------------

TEST(AdsLaunchOptions, SettingsApplyInOrderAndBadOnesNameThemselves) {
    SdkServices s;
    std::string err;
    // Entries apply from left to right: all=nofill switches the formats off and rewarded=fill then
    // turns one back on. In the opposite order the general setting would undo the specific one.
    ASSERT_TRUE(s.applyAdsOptions({"all=nofill", "rewarded=fill", "latency=2", "interstitial=closed"}, err))
        << err;
    EXPECT_DOUBLE_EQ(s.ads.latency(), 2.0);
    struct Bad {
        const char* setting;
        const char* says;
    };
    const Bad bad[] = {{"rewarded", "expected FORMAT="},
                       {"video=fill", "unknown format \"video\""},
                       {"banner=maybe", "unknown setting \"maybe\""},
                       {"latency=-1", "latency"},
                       {"latency=soon", "latency"}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.setting);
        // Cleared for each row, because text left from the row before could satisfy the searches
        // below.
        err.clear();
        // The valid latency=3 stands before the bad setting on purpose. If the list were applied
        // piece by piece, the latency would read 3 afterwards instead of the earlier 2.
        EXPECT_FALSE(s.applyAdsOptions({"latency=3", b.setting}, err));
        EXPECT_NE(err.find(b.says), std::string::npos) << err;
        EXPECT_NE(err.find(b.setting), std::string::npos) << err;
        EXPECT_DOUBLE_EQ(s.ads.latency(), 2.0) << "nothing applied from a list with a bad setting";
    }
    // The settings act on the network: no fill for banners, a 2 s load.
    s.ads.setFill(sdk::AdFormat::Banner, true);
    // Fill was turned on again just above, so the failed load below is due to this option and not
    // to the earlier all=nofill.
    ASSERT_TRUE(s.applyAdsOption("banner=nofill", err));
    sdk::BannerView view(s.ads, "canopy/banner", sdk::AdSize::banner(), sdk::AdPosition::Top);
    view.load(sdk::AdRequest::Builder().build());
    // Half a second past the 2 s latency, so the load is over by now and "not loaded" means
    // refused, not still under way.
    s.pump(2.5);
    EXPECT_FALSE(view.isLoaded());
}

// ---------------- the SDK start and the unit ids ----------------

TEST(AdsStart, FirstLoadsInOrderWithTheUnitIdsOfTheBuild) {
    struct Case {
        bool dev;
        const char* id;  // the same id for every format
        const char* banner;
        const char* interstitial;
        const char* rewarded;
        const char* rewardedInter;  // "none": not requested
    };
    // An id of two spaces separates the formats: banner, interstitial and rewarded send it
    // unchanged, while the rewarded interstitial treats it as blank, using its test id in
    // development and requesting nothing in release.
    const Case cases[] = {
        {true, "", AdsManager::kTestBannerId, AdsManager::kTestInterstitialId, AdsManager::kTestRewardedId,
         AdsManager::kTestRewardedInterId},
        {true, "  ", "  ", "  ", "  ", AdsManager::kTestRewardedInterId},
        {false, "", "", "", "", "none"},
        {false, "  ", "  ", "  ", "  ", "none"},
        {false, "unit", "unit", "unit", "unit", "unit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dev ? "dev" : "release") + " id='" + c.id + "'");
        AdsWorld w(c.dev);
        // Stored before the manager is created. The single step below is then enough for the first
        // loads, and the value 0 does not hold them back.
        w.store.setInt("isConsentYes", 0);
        w.manager([&](AdsManager& a) {
            a.BannerID = a.InterstitialID = a.RewardedVideoID = a.RewardedInterID = c.id;
            a.useRewardedInter = true;
        });
        w.step();
        std::vector<std::string> formats;
        // A request line reads "format unit npa=N", so the text before the first space is the
        // format.
        for (const auto& line : w.services->ads.requests()) formats.push_back(line.substr(0, line.find(' ')));
        std::vector<std::string> want = {"rewarded", "rewardedInterstitial", "banner", "interstitial"};
        // Index 1 is rewardedInterstitial, so this erase and the order of the list above must
        // change together.
        if (std::string(c.rewardedInter) == "none") want.erase(want.begin() + 1);
        EXPECT_EQ(formats, want);
        // Cuts out the text between the first space and " npa=". Searching for the whole marker
        // keeps an id of two spaces intact, where stopping at the next space would lose it.
        auto unitOf = [&](sdk::AdFormat f) {
            auto line = w.services->ads.lastRequest(f);
            if (!line) return std::string("none");
            auto from = line->find(' ') + 1;
            return line->substr(from, line->find(" npa=", from) - from);
        };
        EXPECT_EQ(unitOf(sdk::AdFormat::Banner), c.banner);
        EXPECT_EQ(unitOf(sdk::AdFormat::Interstitial), c.interstitial);
        EXPECT_EQ(unitOf(sdk::AdFormat::Rewarded), c.rewarded);
        EXPECT_EQ(unitOf(sdk::AdFormat::RewardedInterstitial), c.rewardedInter);
        EXPECT_EQ(w.services->analytics.count("Splash_Scene"), 1u);
        EXPECT_TRUE(w.services->ads.appPauseWhileInBackground());
    }
}

TEST(AdsRewarded, LoadedButNotShowableFallsBackToTheRewardedInterstitial) {
    AdsWorld w;
    w.dispatcher();
    w.store.setInt("isConsentYes", 1);
    AdsManager& m = w.manager([](AdsManager& a) {
        a.useRewardedInter = true;
        a.RewardedInterID = "canopy/rewarded-inter";
    });
    w.run(0.6);
    // The ad stays loaded but cannot be presented, which is why IsRewardedAd still answers true
    // while ShowRewardedAd has to turn to the other format.
    w.services->ads.setShowable(sdk::AdFormat::Rewarded, false);
    EXPECT_TRUE(m.IsRewardedAd());
    EXPECT_TRUE(m.ShowRewardedAd("cash", 1));
    EXPECT_EQ(w.services->ads.showing(), sdk::AdFormat::RewardedInterstitial);
    // The pending reward is the one asked for, so the player is paid the same whichever format was
    // shown.
    EXPECT_EQ(AdsManager::pendingReward().rewardType, "cash");
    EXPECT_EQ(AdsManager::pendingReward().reward, 1);
    // With the fallback switched off and no rewarded ad ready there is nothing to show.
    w.run(1.2);
    // The fallback is switched off and its loaded ad let go as well, so neither route has anything
    // left to present.
    m.useRewardedInter = false;
    m.rewardedInterstitialAd = {};
    EXPECT_FALSE(m.ShowRewardedAd("revive", 0));
    // Called a second time to show that each miss is counted: the analytics total must be 2, not
    // 1.
    EXPECT_FALSE(m.ShowRewardedAd("revive", 0));
    EXPECT_EQ(w.services->analytics.count("Add_Miss_Rewarded"), 2u);
}
