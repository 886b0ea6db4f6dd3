// Front-end components in a bare engine: the loading screen's progress display and load order, the
// menu's scene load under a frozen time scale, the rate-us review against the simulated review
// service, and the store page address.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frontend/loading.hpp"
#include "frontend/menu_manager.hpp"
#include "frontend/rate_us_popup.hpp"
#include "frontend/store_page.hpp"
#include "platform/sdk/sdk_services.hpp"
#include "platform/store/settings_store.hpp"

namespace canopy {
namespace {

constexpr double kFrame = 1.0 / 60;

// Shared bed for the component tests: an engine with no scene loaded, a settings store held in
// memory, and an SDK slot that stays empty unless a derived fixture fills it. Tests build their
// own objects and then move time with frames() or seconds().
class FrontendTest : public ::testing::Test {
  protected:
    FrontendTest() : store(SettingsStore::inMemory()), e(config(store)) {}
    // The engine gets a pointer to the fixture's own store, so a test can seed keys and read back
    // what the components wrote.
    static EngineConfig config(SettingsStore& s) {
        EngineConfig cfg;
        cfg.store = &s;
        cfg.contentDir = CANOPY_CONTENT_DIR;
        return cfg;
    }
    // Each step ticks the engine first and then pumps the simulated services with the clock of
    // that tick. The pump uses unscaled time, so the services' clock does not depend on the time
    // scale. Without an SDK only the engine moves.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            e.tick(kFrame);
            if (sdk) sdk->pump(e.time().unscaledTime);
        }
    }
    // Adding 0.5 before the cast rounds to the nearest frame instead of cutting: 0.45 s gives 27
    // frames and 1.95 s gives 117, even if the product lands slightly below the whole number.
    void seconds(double s) { frames(static_cast<int>(s * 60 + 0.5)); }
    // Counts whole elements equal to `line`, not partial matches, and serves both the log lines
    // and the list of opened addresses.
    template <class Lines>
    int count(const Lines& lines, const std::string& line) const {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    // Declared before the engine because members are built in this order and destroyed in reverse:
    // the engine holds a pointer to the store, so the store must be there first and go last.
    SettingsStore store;
    Engine e;
    std::unique_ptr<SdkServices> sdk;
};

TEST(LoadingText, PercentRules) {
    struct Case {
        float progress;
        const char* text;
    };
    // Whole percentages drop their decimals, while 0.12345 is 12.345 percent and shows as 12.3.
    // Exactly zero reads "0 %", but a progress too small for the digits shown, such as 0.00001,
    // reads "0.00 %".
    const std::vector<Case> cases = {
        {0.0f, "0 %"},  {0.9f, "90 %"},    {0.12345f, "12.3 %"},    {0.055f, "5.5 %"},   {1.0f, "100 %"},
        {0.5f, "50 %"}, {0.001f, "0.1 %"}, {0.33333334f, "33.3 %"}, {0.0001f, "0.01 %"}, {0.00001f, "0.00 %"},
    };
    for (const Case& c : cases) EXPECT_EQ(Loading::progressText(c.progress), c.text) << c.progress;
}

TEST_F(FrontendTest, LoadingFollowsTheLoadAndRemovesItself) {
    GameObject& o = e.createObject("Loading");
    e.dontDestroyOnLoad(&o);
    // The bar and the counter live outside the loading object, so they outlast its removal.
    GameObject& display = e.createObject("Display");
    e.dontDestroyOnLoad(&display);
    Image& bar = e.createObject("Bar", &display).addComponent<Image>();
    Text& counter = e.createObject("Counter", &display).addComponent<Text>();
    // The object is off while its fields are filled in, so LoadLevel has to switch it on. The
    // stale text and the 0.7 fill set below must be gone right after that call, before any frame
    // runs.
    o.setActive(false);
    Loading& loading = o.addComponent<Loading>();
    loading.loadingBar = &bar;
    loading.LoadingCounter = &counter;
    counter.text = "stale";
    bar.setFillAmount(0.7f);

    loading.LoadLevel(1, 0.0f);
    EXPECT_TRUE(o.activeSelf());
    EXPECT_EQ(counter.text, "0 %");
    EXPECT_FLOAT_EQ(bar.fillAmount(), 0.f);
    EXPECT_FALSE(loading.a) << "a delay of 0 still waits for the next frame";

    frames(1);
    ASSERT_TRUE(loading.a);
    // The display shows the progress the load had reached when the frame began.
    std::vector<std::string> texts;
    // The component is destroyed during the loop, so it is reached through a Ref that turns false
    // at that point; the plain reference `loading` must not be used after it.
    Ref<Loading> alive = &loading;
    // The cap of 20 frames makes a load that never finishes fail the check after the loop instead
    // of hanging the run.
    for (int i = 0; i < 20 && alive; ++i) {
        // Read before the tick for two reasons: the display lags the load by one frame, and the
        // tick may destroy the component that holds the load.
        const float before = alive->a->progress;
        frames(1);
        EXPECT_FLOAT_EQ(bar.fillAmount(), before);
        EXPECT_EQ(counter.text, Loading::progressText(before));
        texts.push_back(counter.text);
    }
    EXPECT_FALSE(alive) << "the loading object is destroyed once the load is done";
    ASSERT_NE(e.activeScene(), nullptr);
    EXPECT_EQ(e.activeScene()->buildIndex, 1);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "100 %");
}

TEST_F(FrontendTest, ShowingTheLoadingPanelAgainResetsIt) {
    GameObject& o = e.createObject("Loading");
    Text& counter = e.createObject("Counter", &o).addComponent<Text>();
    Loading& loading = o.addComponent<Loading>();
    loading.LoadingCounter = &counter;
    // Two rounds show that the reset belongs to each activation and not just to the first one.
    for (int showing = 0; showing < 2; ++showing) {
        counter.text = "45.0 %";
        o.setActive(false);
        o.setActive(true);
        EXPECT_EQ(counter.text, "0 %") << "showing " << showing;
        frames(1);
        EXPECT_EQ(counter.text, "0 %") << "no load, no display";
    }
}

TEST_F(FrontendTest, LoadingWaitsItsDelayInGameTimeAndRefusesUnknownScenes) {
    e.services.log.enabled = true;
    GameObject& o = e.createObject("Loading");
    Loading& loading = o.addComponent<Loading>();
    loading.LoadLevel(std::string("Gameplay"), 0.5f);
    // 27 frames stay short of the 30 that half a second takes; the 6 frames added next bring the
    // total to 33 and pass it.
    seconds(0.45);
    EXPECT_FALSE(loading.a);
    seconds(0.1);
    ASSERT_TRUE(loading.a);
    EXPECT_EQ(loading.a->buildIndex, 2);
    // No ads manager: the name form writes no "--" line; the index form writes it.
    EXPECT_EQ(count(e.services.log.lines(), "--"), 0);

    GameObject& other = e.createObject("Loading2");
    Loading& bad = other.addComponent<Loading>();
    bad.LoadLevel(7, 0.0f);
    bad.LoadLevel(std::string("Nowhere"), 0.0f);
    // Even a delay of 0 waits for the next frame, so both refusals are logged only once frames
    // have run.
    frames(2);
    EXPECT_FALSE(bad.a) << "an unknown scene starts no load and shows no progress";
    EXPECT_EQ(count(e.services.log.lines(), "--"), 1);
    EXPECT_EQ(count(e.services.log.lines(), "Loading: no scene with build index 7"), 1);
    EXPECT_EQ(count(e.services.log.lines(), "Loading: no scene named \"Nowhere\" in the build list"), 1);
}

TEST_F(FrontendTest, MenuLoadsTheGameplaySceneEvenWithTimeStopped) {
    GameObject& o = e.createObject("Menu");
    MenuManager& menu = o.addComponent<MenuManager>();
    GameObject& panel = e.createObject("LoadingPanel");
    panel.setActive(false);
    menu.Loading = &panel;
    frames(1);
    e.setTimeScale(0);
    menu.OnClickContinue();
    EXPECT_TRUE(panel.activeSelf());
    // The menu's wait is bracketed: 144 frames must not finish it, 153 must. As the time scale is
    // 0, it can only end if it is counted in unscaled time.
    seconds(2.4);
    EXPECT_EQ(e.activeScene() ? e.activeScene()->buildIndex : -1, -1) << "still waiting";
    seconds(0.15);
    ASSERT_NE(e.activeScene(), nullptr);
    EXPECT_EQ(e.activeScene()->buildIndex, 2);
    // The scale was set to 0 above, so the load has to put it back or gameplay would begin frozen.
    EXPECT_FLOAT_EQ(e.time().timeScale, 1.f);
}

TEST_F(FrontendTest, NewGameKeepsLevelZeroPlayable) {
    GameObject& o = e.createObject("Menu");
    MenuManager& menu = o.addComponent<MenuManager>();
    frames(1);
    // Progress from an earlier game is planted here so that the checks below can tell a real wipe
    // from keys that were never there.
    store.setInt("levelStatus1", 1);
    store.setInt("skinUnlocked3", 1);
    store.setString("UnlockChestTime", "-8584343236854775808");
    menu.onClickNewGame();
    EXPECT_EQ(store.getInt("levelStatus0", 0), 1);
    EXPECT_EQ(store.getInt("skinUnlocked0", 0), 1);
    EXPECT_FALSE(store.hasKey("levelStatus1"));
    EXPECT_FALSE(store.hasKey("skinUnlocked3"));
    EXPECT_FALSE(store.hasKey("UnlockChestTime"));
    EXPECT_TRUE(store.hasKey("set"));
}

TEST(StorePage, AddressCarriesThePackageId) {
    EXPECT_EQ(storePageAddress("com.canopy.junglesurvival"),
              std::string(kStoreHost) + "/store/apps/details?id=com.canopy.junglesurvival");
}

// Adds the simulated services and a rate-us object with its popup, with the popup hidden at the
// start. The SDK is made current before the component is created.
class RateUsTest : public FrontendTest {
  protected:
    RateUsTest() {
        sdk = std::make_unique<SdkServices>();
        sdk->makeCurrent();
        e.services.log.enabled = true;
        GameObject& o = e.createObject("RateUs");
        popUp = &e.createObject("PopUp", &o);
        later = &e.createObject("Later", popUp);
        rate = &o.addComponent<RateUS_Popup>();
        rate->popUp = popUp;
        rate->later = later;
        popUp->setActive(false);
        frames(1);
    }
    // The static instance outlives each test. This destructor runs before the base members go, so
    // the pointer is cleared while the engine still owns the component, and the next test starts
    // without it.
    ~RateUsTest() override { RateUS_Popup::instance = nullptr; }
    int storeOpens() const { return count(e.services.app.urls, storePageAddress(e.services.app.packageId)); }
    int logged(const std::string& line) const { return count(e.services.log.lines(), line); }

    GameObject* popUp = nullptr;
    GameObject* later = nullptr;
    RateUS_Popup* rate = nullptr;
};

TEST_F(RateUsTest, EveryFourthWinOpensThePopupTwoSecondsLater) {
    for (int round = 0; round < 2; ++round) {
        // Three calls say no and the fourth says yes. The second round repeats this to show that
        // the count starts over after a popup.
        for (int call = 1; call <= 3; ++call) EXPECT_FALSE(rate->CheckRateUS()) << round << " " << call;
        EXPECT_TRUE(rate->CheckRateUS());
        EXPECT_FALSE(later->activeSelf());
        // 117 frames are 1.95 s and the next 6 reach 2.05 s, so the two checks enclose the
        // two-second delay.
        seconds(1.95);
        EXPECT_FALSE(popUp->activeSelf());
        seconds(0.1);
        EXPECT_TRUE(popUp->activeSelf());
        EXPECT_TRUE(later->activeSelf());
        rate->btnNoClick();
        EXPECT_FALSE(popUp->activeSelf());
    }
    EXPECT_FALSE(store.hasKey("isRated"));
    // With a threshold of 0 each call asks for the popup; calling twice shows that no count is
    // left to build up.
    rate->displayPopupAfter = 0;
    EXPECT_TRUE(rate->CheckRateUS());
    EXPECT_TRUE(rate->CheckRateUS());
}

TEST_F(RateUsTest, EachFailingStepOpensTheStorePageOnce) {
    struct Case {
        sdk::ReviewService::FailAt failAt;
        int opens;
        int store1, store2;
    };
    // A failed request logs store_1 and a failed launch logs store_2. Either one opens the store
    // page once, while a review that succeeds leaves the page closed.
    const std::vector<Case> cases = {
        {sdk::ReviewService::FailAt::None, 0, 0, 0},
        {sdk::ReviewService::FailAt::Request, 1, 1, 0},
        {sdk::ReviewService::FailAt::Launch, 1, 0, 1},
    };
    for (const Case& c : cases) {
        sdk->review.failAt(c.failAt);
        // Opened addresses and log lines pile up over the cases, so each case is judged by the
        // difference from these starting counts.
        const int before = storeOpens();
        const int before1 = logged("Error in Ingame rateus taking player to store_1");
        const int before2 = logged("Error in Ingame rateus taking player to store_2");
        // Removed so that each case has to write the mark itself instead of passing on the one
        // left by the case before.
        store.deleteKey("isRated");
        popUp->setActive(true);
        rate->btnRateClick();
        EXPECT_TRUE(RateUS_Popup::isRated()) << "recorded at once, whatever the review does";
        EXPECT_FALSE(popUp->activeSelf());
        seconds(0.5);
        EXPECT_EQ(storeOpens() - before, c.opens) << static_cast<int>(c.failAt);
        EXPECT_EQ(logged("Error in Ingame rateus taking player to store_1") - before1, c.store1);
        EXPECT_EQ(logged("Error in Ingame rateus taking player to store_2") - before2, c.store2);
        EXPECT_FALSE(rate->_playReviewInfo);
    }
    // All three cases send a request, but the one that fails there never reaches the launch, which
    // leaves two launches.
    EXPECT_EQ(sdk->review.requestCount(), 3u);
    EXPECT_EQ(sdk->review.launchCount(), 2u);
    EXPECT_FALSE(rate->CheckRateUS()) << "rated: never again";
}

TEST_F(RateUsTest, WithoutAReviewServiceTheStorePageStandsIn) {
    // With the SDK gone, frames() also skips its pump, so the page has to open without any answer
    // from a service.
    sdk.reset();
    rate->btnRateClick();
    frames(1);
    EXPECT_EQ(storeOpens(), 1);
}

TEST_F(RateUsTest, ALaterCopyDestroysItself) {
    // As a reloaded menu brings it: built inactive, then switched on.
    GameObject& copyObject = e.createObject("RateUsCopy");
    copyObject.setActive(false);
    // A Ref is needed because the copy is destroyed in the next frame, and the check afterwards
    // asks whether it is still alive.
    Ref<RateUS_Popup> copy = &copyObject.addComponent<RateUS_Popup>();
    copyObject.setActive(true);
    frames(1);
    EXPECT_FALSE(copy);
    EXPECT_EQ(RateUS_Popup::instance.get(), rate);
}

}  // namespace
}  // namespace canopy
